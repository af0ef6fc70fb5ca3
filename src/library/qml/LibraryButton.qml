import QtQuick
import QtQuick.Controls
import Korvel

// The buttons of the library's sheets and dialogs: a text button (flat), an outlined one, or the one
// filled action.
Button {
    id: control
    property bool filled: false

    font.family: KorvelTheme.fontFamily
    font.pixelSize: 13
    font.weight: Font.DemiBold

    contentItem: Text {
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        opacity: control.enabled ? 1.0 : 0.45
        color: control.filled ? KorvelTheme.background
                              : control.flat ? (control.enabled ? KorvelTheme.accent : KorvelTheme.mutedForeground)
                                             : KorvelTheme.foreground
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 34
        radius: 8
        visible: !control.flat
        color: control.filled ? KorvelTheme.accent : KorvelTheme.surface
        border.width: control.filled ? 0 : 1
        border.color: KorvelTheme.mutedForeground
        opacity: control.down ? 0.8 : 1.0
    }
}
