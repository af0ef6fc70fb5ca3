import QtQuick
import QtQuick.Window
import Korvel

// The product symbol: the aperture's six blades at rest.
Image {
    property real size: 48
    width: size
    height: size
    source: KorvelTheme.brandSymbol
    sourceSize: Qt.size(size * Screen.devicePixelRatio, size * Screen.devicePixelRatio)
    fillMode: Image.PreserveAspectFit
    smooth: true
    Accessible.role: Accessible.Graphic
    Accessible.name: "Korvel"
}
