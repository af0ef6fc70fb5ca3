import QtQuick
import Korvel

// The card of a creation page: a KorvelCard with corner radius 20 and a border of 1.
KorvelCard {
    id: root
    property real innerSpacing: 18
    spacing: root.innerSpacing
    radius: 20
    borderWidth: 1
}
