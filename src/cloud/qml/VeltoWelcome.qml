import QtQuick
import QtQuick.Controls
import Korvel

// The welcome screen: the moving wall of sample photos and the panel with the brand, the line and
// the three ways in. Wide (780 and more): the panel stands at the right, at most 480 wide.
Rectangle {
    id: root
    property VeltoDeck deck: null
    property bool motionPaused: false
    property bool busy: false
    property string error: ""
    signal create()
    signal logIn()
    signal passkey()
    signal toggleMotion()

    readonly property bool wide: width >= 780
    readonly property bool isShort: height < 720
    readonly property real panelWidth: wide ? Math.min(0.49 * width, 480) : width

    color: VeltoRules.background

    // Back from the background after the wall was moving: a new opening.
    property bool reshuffleOnReturn: false
    Connections {
        target: VeltoRules
        function onApplicationStateChanged() {
            const state = VeltoRules.applicationState
            if (state === Qt.ApplicationHidden || state === Qt.ApplicationSuspended)
                root.reshuffleOnReturn = !root.motionPaused && !VeltoRules.reducedMotion
            if (state === Qt.ApplicationActive && root.reshuffleOnReturn) {
                root.reshuffleOnReturn = false
                if (!root.motionPaused && root.deck !== null) root.deck.shuffle(wall.clock)
            }
        }
    }

    VeltoWall {
        id: wall
        objectName: "veltoWall"
        width: root.wide ? root.width - root.panelWidth : root.width
        height: root.height
        clip: true
        deck: root.deck
        moving: root.deck !== null && root.deck.hasLayout && !root.motionPaused && !root.busy
                && !VeltoRules.reducedMotion && root.visible
        Accessible.ignored: true
        Component.onCompleted: if (root.deck !== null && !root.deck.hasLayout) root.deck.shuffle(clock)
    }

    // Drawn once into a layer: the software rasteriser blends the image over the moving cards, where it
    // would work the gradient out again for every pixel of every frame.
    Rectangle {
        anchors.fill: wall
        layer.enabled: true
        gradient: Gradient {
            orientation: root.wide ? Gradient.Horizontal : Gradient.Vertical
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: root.wide ? 0.7 : 0.45; color: Qt.rgba(0, 0, 0, 0.35) }
            GradientStop { position: 1; color: VeltoRules.background }
        }
    }

    RoundButton {
        objectName: "velto-motion"
        visible: !VeltoRules.reducedMotion
        x: wall.width - width - 16
        y: 16
        width: 46
        height: 46
        text: root.motionPaused ? "\u25b6" : "\u275a\u275a"
        font.pixelSize: 14
        ToolTip.text: root.motionPaused ? "Play motion" : "Pause motion"
        ToolTip.visible: hovered
        Accessible.name: ToolTip.text
        onClicked: root.toggleMotion()
    }

    Item {
        id: panel
        objectName: "welcomePanel"
        x: root.width - width
        width: root.panelWidth
        height: root.height
        // Narrow, the panel's fade lies over the moving cards: a layer, as the wall's shade.
        Rectangle {
            anchors.fill: parent
            layer.enabled: !root.wide
            gradient: Gradient {
                GradientStop { position: 0; color: root.wide ? VeltoRules.background : "transparent" }
                GradientStop { position: root.wide ? 0 : 0.35; color: VeltoRules.background }
                GradientStop { position: 1; color: VeltoRules.background }
            }
        }

        Column {
            id: content
            x: 28
            width: panel.width - 56
            y: root.wide ? Math.max(24, (panel.height - height) / 2) : Math.max(58, panel.height - height - 28)
            spacing: 14

            KorvelBrandMark { size: root.isShort ? 48 : 58 }
            Text {
                text: "Korvel"
                font.family: KorvelTheme.fontFamily
                font.pixelSize: root.width >= 360 ? 38 : 31
                font.weight: Font.ExtraBold
                color: VeltoRules.text
                Accessible.role: Accessible.Heading
            }
            Text {
                width: content.width
                text: "Turn a product link into a slideshow."
                wrapMode: Text.Wrap
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 17
                color: VeltoRules.muted
            }
            VeltoError { width: content.width; text: root.error }
            VeltoButton {
                width: content.width
                text: "Create account"
                glyph: "\u2192"
                enabled: !root.busy
                onClicked: root.create()
            }
            VeltoButton {
                width: content.width
                kind: "outlined"
                text: "Log in"
                enabled: !root.busy
                onClicked: root.logIn()
            }
            VeltoButton {
                objectName: "velto-passkey"
                anchors.horizontalCenter: parent.horizontalCenter
                kind: "text"
                text: root.busy ? "Connecting…" : "Log in with a passkey"
                enabled: !root.busy
                onClicked: root.passkey()
            }
        }
    }
}
