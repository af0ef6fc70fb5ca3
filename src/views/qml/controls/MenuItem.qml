import QtQuick
import QtQuick.Templates as T
import Korvel

// A menu row: text on white, a soft fill when highlighted; a tick when checkable and checked.
T.MenuItem {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding, implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 10
    horizontalPadding: 12
    spacing: 10
    font.family: KorvelTheme.fontFamily
    font.pixelSize: 14
    icon.width: 18
    icon.height: 18
    icon.color: KorvelTheme.onSurface

    indicator: KorvelCheckMark {
        x: control.mirrored ? control.width - width - control.rightPadding : control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        visible: control.checkable
        state: control.checked ? Qt.Checked : Qt.Unchecked
        enabled: control.enabled
    }
    contentItem: KorvelControlLabel {
        control: control
        alignment: Qt.AlignLeft
        leftPadding: control.checkable && !control.mirrored ? control.indicator.width + control.spacing : 0
        color: KorvelTheme.onSurface
        opacity: control.enabled ? 1 : 0.5
    }
    background: Rectangle {
        implicitWidth: 180
        implicitHeight: 40
        radius: 10
        color: control.down ? KorvelTheme.primaryContainerPressed : control.highlighted ? KorvelTheme.secondaryContainer : "transparent"
    }
}
