import QtQuick
import QtQuick.Templates as T
import Korvel

// A scroll position hint that shows while the view moves.
T.ScrollIndicator {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    padding: 2
    contentItem: Rectangle {
        implicitWidth: 4
        implicitHeight: 4
        radius: 2
        color: KorvelTheme.outline
        visible: control.size < 1.0
        opacity: control.active ? 0.9 : 0.0
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }
}
