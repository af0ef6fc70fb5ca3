import QtQuick
import QtQuick.Templates as T

// A dialog's standard buttons, right-aligned; the accepting one is filled.
T.DialogButtonBox {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    spacing: 8
    padding: 16
    leftPadding: 24
    rightPadding: 24
    alignment: Qt.AlignRight
    delegate: Button {
        // The accepting button is the filled one.
        highlighted: T.DialogButtonBox.buttonRole === 0 || T.DialogButtonBox.buttonRole === 5  // AcceptRole, YesRole
    }
    contentItem: ListView {
        implicitWidth: contentWidth
        model: control.contentModel
        spacing: control.spacing
        orientation: ListView.Horizontal
        boundsBehavior: Flickable.StopAtBounds
        snapMode: ListView.SnapToItem
    }
    background: Item {}
}
