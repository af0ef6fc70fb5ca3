import QtQuick
import Korvel

// The home page until its pages land: the theme's empty page with the account's name, a spinner
// while the saved setup is restored, and the failed restore's sentence when it could not be.
Rectangle {
    id: root
    property var state: null
    readonly property bool loaded: state !== null && state.homeLoaded
    readonly property string error: state !== null ? state.homeError : ""
    color: KorvelTheme.pageBackground

    Row {
        x: 24
        y: 20
        spacing: 10
        Text {
            text: "Korvel"
            color: KorvelTheme.onSurface
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 20
            font.weight: Font.ExtraBold
            font.letterSpacing: -0.4
        }
        Text {
            objectName: "accountName"
            anchors.baseline: parent.children[0].baseline
            text: root.state !== null ? root.state.accountName : ""
            color: KorvelTheme.onSurfaceVariant
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 14
        }
    }

    LoadingSpinner {
        objectName: "homeLoading"
        anchors.centerIn: parent
        visible: root.state !== null && root.state.hasHome && !root.loaded
    }

    Rectangle {
        objectName: "homeError"
        visible: root.error.length > 0
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 460)
        height: errorText.implicitHeight + 36
        radius: 20
        color: KorvelTheme.surfaceContainerLowest
        border.width: 1
        border.color: KorvelTheme.outlineVariant
        Text {
            id: errorText
            x: 18
            y: 18
            width: parent.width - 36
            text: root.error
            color: KorvelTheme.schemeError
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 14
            lineHeight: 1.45
            wrapMode: Text.Wrap
        }
    }
}
