import QtQuick
import QtQuick.Templates as T
import Korvel

// A rounded bar: the filled part in the primary colour, a sliding band when indeterminate.
T.ProgressBar {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    contentItem: Item {
        implicitWidth: 200
        implicitHeight: 6
        clip: true
        Rectangle {
            height: parent.height
            radius: height / 2
            color: KorvelTheme.primary
            width: control.indeterminate ? parent.width * 0.3 : control.visualPosition * parent.width
            NumberAnimation on x {
                running: control.indeterminate && control.visible
                from: -control.availableWidth * 0.3
                to: control.availableWidth
                duration: 1200
                loops: Animation.Infinite
            }
        }
    }
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 6
        y: (control.height - height) / 2
        height: 6
        radius: 3
        color: KorvelTheme.primaryContainer
    }
}
