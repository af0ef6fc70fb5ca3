import QtQuick
import Korvel

// The product symbol: the aperture's six blades at rest.
KorvelSymbol {
    property real size: 48
    width: size
    height: size
    Accessible.role: Accessible.Graphic
    Accessible.name: "Korvel"
}
