import QtQuick
import Korvel

// The window's content: the account gate, and behind it the root view of the signed-in account.
Rectangle {
    id: root
    property var gate: null
    color: KorvelTheme.background

    // Every page sits in the scroll and touch signal of background work.
    KorvelScrollActivity {
        anchors.fill: parent

        CloudAccountGate {
            anchors.fill: parent
            gate: root.gate
            rootView: Component { KorvelRootPlaceholder {} }
        }
    }
}
