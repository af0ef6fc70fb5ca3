import QtQuick
import Korvel

// The window's content for the whole process: the launch animation around the account gate,
// and behind the gate the root view of the admitted session. Until the launch layer is gone the
// gate takes no input. Started without an account, the root view stands there instead of the
// gate, with its home built without an account session.
Rectangle {
    id: root
    property var gate: null
    property bool withoutAccount: false
    color: KorvelTheme.background
    // No scroll view of the application, entry screens included, bounces past its edges.
    KorvelScrollBehavior { root: root }

    // The keyboard's focus ring, over everything in the window.
    KorvelFocusRing {
        id: focusRing
        window: root.Window.window
    }
    Rectangle {
        objectName: "focusRing"
        parent: root.Window.window !== null ? root.Window.window.contentItem : root
        z: 2000000
        visible: focusRing.shown
        x: focusRing.rect.x
        y: focusRing.rect.y
        width: focusRing.rect.width
        height: focusRing.rect.height
        radius: Math.min(12, height / 2)
        color: "transparent"
        border.color: KorvelTheme.primary
        border.width: 2
    }

    Item {
        id: launchAnimation
        objectName: "launchAnimation"
        anchors.fill: parent

        Loader {
            id: content
            anchors.fill: parent
            enabled: launch.finished
            Accessible.ignored: !launch.finished
            sourceComponent: root.withoutAccount ? withoutAccountView : accountGate
        }
        Binding {
            target: content.item
            property: "gate"
            value: root.gate
            when: !root.withoutAccount && content.item !== null
        }
        Component {
            id: accountGate
            CloudAccountGate {
                rootView: Component { Korvel {} }
            }
        }
        Component {
            id: withoutAccountView
            Korvel { withoutAccount: true }
        }
        Connections {
            target: root.gate
            ignoreUnknownSignals: true
            function onDestinationReady() { launch.destinationReady() }
        }

        Rectangle {
            id: layer
            objectName: "launchLayer"
            anchors.fill: parent
            visible: !launch.finished
            color: "#FFF8F4"
            opacity: launch.layerOpacity
            MouseArea { anchors.fill: parent; hoverEnabled: true }
            KorvelLaunchLayer {
                id: launch
                objectName: "launchAperture"
                anchors.fill: parent
                reducedMotion: VeltoRules.reducedMotion
            }
            KorvelWordmark {
                width: 188
                anchors.horizontalCenter: parent.horizontalCenter
                y: parent.height / 2 + 64 - height / 2
                opacity: launch.wordmarkOpacity
            }
        }
    }
}
