import QtQuick
import Korvel

// The window's content for the whole process: the launch animation's place around the account
// gate, and behind the gate the root view of the admitted session.
Rectangle {
    id: root
    property var gate: null
    color: KorvelTheme.background

    Item {
        id: launchAnimation
        objectName: "launchAnimation"
        anchors.fill: parent

        CloudAccountGate {
            anchors.fill: parent
            gate: root.gate
            rootView: Component { Korvel {} }
        }
    }
}
