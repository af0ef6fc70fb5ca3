import QtQuick
import QtQuick.Templates as T
import Korvel

// A menu card: white, rounded, its rows as list rows.
T.Menu {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    margins: 0
    padding: 6
    overlap: 1
    font.family: KorvelTheme.fontFamily
    delegate: MenuItem {}
    contentItem: ListView {
        implicitHeight: contentHeight
        model: control.contentModel
        interactive: Window.window ? contentHeight + control.topPadding + control.bottomPadding > Window.window.height : false
        clip: true
        currentIndex: control.currentIndex
        T.ScrollIndicator.vertical: ScrollIndicator {}
    }
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 40
        color: KorvelTheme.surfaceContainerLowest
        radius: 16
        border.width: 1
        border.color: KorvelTheme.outlineVariant
    }
    T.Overlay.modal: Rectangle { color: "#1f291955" }
    T.Overlay.modeless: Rectangle { color: "transparent" }
}
