import QtQuick
import Korvel

// The saved account could not be read: the reason and "Try again", which restores interactively.
VeltoPage {
    id: root
    property var gate: null
    title: "Unlock your account"
    icon: "lock"
    subtitle: root.gate !== null ? root.gate.restoreError : ""
    VeltoButton {
        width: parent.width
        text: "Try again"
        onClicked: if (root.gate !== null) root.gate.tryAgain()
    }
}
