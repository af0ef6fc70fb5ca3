import QtQuick
import Korvel

// The dashboard's buttons on the light scheme: filled for the main action, outlined for a
// secondary one, or a plain text button; dimmed and inert while disabled. `warning` inks an action
// that removes something in the scheme's red.
Rectangle {
    id: root
    property string text: ""
    property bool filled: false
    property bool outlined: !filled
    property bool warning: false
    signal clicked()

    implicitWidth: label.implicitWidth + 32
    implicitHeight: 40
    radius: 20
    opacity: enabled ? 1 : 0.45
    color: filled ? (warning ? KorvelTheme.schemeError : KorvelTheme.primary)
                  : outlined ? KorvelTheme.surfaceContainerLowest : "transparent"
    border.color: outlined ? KorvelTheme.outlineVariant : "transparent"
    border.width: 1

    Accessible.role: Accessible.Button
    Accessible.name: text
    activeFocusOnTab: enabled
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Keys.onSpacePressed: root.clicked()

    Text {
        id: label
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: root.text
        color: root.filled ? (root.warning ? KorvelTheme.onError : KorvelTheme.onPrimary)
                           : root.warning ? KorvelTheme.schemeError : KorvelTheme.primary
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 14
        font.weight: Font.DemiBold
    }
    TapHandler {
        enabled: root.enabled
        onTapped: root.clicked()
    }
}
