import QtQuick
import QtQuick.Controls
import Korvel

// Between the launch animation and the app: one screen chosen from the account session. The root
// view comes from `rootView`, built afresh for every (account, generation); the gate's own screens
// fade and rise in when the kind of screen or the account changes.
Rectangle {
    id: root
    property var gate: null
    property Component rootView: null
    readonly property string screen: gate !== null ? gate.screen : "opening"
    color: VeltoRules.background

    // The root view, keyed by (account id, generation): a new key drops the old one whole.
    Loader {
        id: rootLoader
        objectName: "rootView"
        anchors.fill: parent
        property string key: root.gate !== null ? root.gate.rootKey : ""
        active: root.screen === "root"
        sourceComponent: null
        // The root view is handed the gate when it has a `gate` property.
        onLoaded: if (item.hasOwnProperty("gate")) item.gate = root.gate
        onKeyChanged: rebuild()
        onActiveChanged: rebuild()
        function rebuild() {
            sourceComponent = null
            if (active && key.length > 0) sourceComponent = root.rootView
        }
    }

    Item {
        id: own
        anchors.fill: parent
        visible: root.screen !== "root"
        property real entrance: 1
        opacity: entrance
        transform: Translate { y: (1 - own.entrance) * 12 }

        property string key: root.gate !== null ? root.gate.entranceKey : ""
        onKeyChanged: {
            fade.stop()
            const ms = root.gate !== null ? root.gate.entranceDuration : 0
            if (ms <= 0) { entrance = 1; return }
            entrance = 0
            fade.duration = ms
            fade.start()
        }
        NumberAnimation { id: fade; target: own; property: "entrance"; to: 1; easing.type: Easing.OutCubic }

        Loader {
            objectName: "gateScreen"
            anchors.fill: parent
            sourceComponent: root.screen === "opening" ? opening
                           : root.screen === "unlock" ? unlock
                           : root.screen === "signIn" ? signIn
                           : root.screen === "terms" ? terms
                           : root.screen === "admission" ? admission : null
            // Each screen gets its state, owned by the screen's view.
            onLoaded: {
                if (root.gate === null) return
                if (item.hasOwnProperty("gate")) item.gate = root.gate
                if (root.screen === "signIn") item.page = root.gate.makeSignInPage(item)
                if (root.screen === "terms") item.page = root.gate.makeTermsPage(item)
                if (root.screen === "admission") item.page = root.gate.makeAdmissionPage(item)
            }
        }
    }

    Component {
        id: opening
        Item {
            Column {
                anchors.centerIn: parent
                spacing: 18
                KorvelBrandMark { size: 72; anchors.horizontalCenter: parent.horizontalCenter }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Opening your Korvel account…"
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 16
                    color: VeltoRules.text
                }
                // An indeterminate bar, drawn: the style's one leaves an image behind offscreen.
                Rectangle {
                    objectName: "openingProgress"
                    width: 132
                    height: 4
                    radius: 2
                    clip: true
                    color: VeltoRules.outline
                    anchors.horizontalCenter: parent.horizontalCenter
                    Rectangle {
                        id: runner
                        width: 44
                        height: parent.height
                        radius: 2
                        color: VeltoRules.accent
                        NumberAnimation on x {
                            from: -44
                            to: 132
                            duration: 1100
                            loops: Animation.Infinite
                            running: !VeltoRules.reducedMotion
                        }
                    }
                }
            }
        }
    }
    Component { id: unlock; GateUnlockScreen {} }
    Component { id: signIn; CloudSignInPage {} }
    Component { id: terms; CloudTermsPage {} }
    Component { id: admission; KorvelApplicationPage {} }
}
