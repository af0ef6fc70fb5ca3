import QtQuick

// A flat card with corners of 16 and a thin border: lavender with `accent`, warm otherwise.
KorvelCard {
    property bool accent: false
    radius: 16
    fill: accent ? "#F3EFFF" : "#F9F2EF"
    borderColor: accent ? "#E9DEFF" : "#E8E2DA"
}
