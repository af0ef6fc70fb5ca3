import QtQuick
import QtQuick.Controls
import Korvel

// The sign-in page: the welcome screen, or a page frame for log-in, account creation and device
// linking. The page state decides; Escape is the platform back action off the welcome step.
Item {
    id: root
    property var page: null
    property VeltoDeck deck: VeltoDeck {}
    readonly property string step: page !== null ? page.step : "welcome"

    focus: true
    Keys.onEscapePressed: (event) => {
        if (root.page !== null && root.step !== "welcome") {
            root.page.back()
            event.accepted = true
        }
    }

    Loader {
        id: screen
        anchors.fill: parent
        opacity: 0
        property real shift: 0
        transform: Translate { x: screen.vertical ? 0 : screen.shift * root.width; y: screen.vertical ? screen.shift * root.height : 0 }
        property bool vertical: root.page !== null && root.page.vertical
        onLoaded: {
            if (root.step === "welcome") {
                item.busy = Qt.binding(() => root.page.busy)
                item.motionPaused = Qt.binding(() => root.page.motionPaused)
                item.error = Qt.binding(() => root.page.error)
                item.create.connect(() => root.page.showStep("register"))
                item.logIn.connect(() => root.page.showStep("login"))
                item.passkey.connect(() => root.page.passkey())
                item.toggleMotion.connect(() => root.page.toggleMotion())
            }
            const sign = root.page !== null && root.page.reverse ? -1 : 1
            enter.stop()
            if (VeltoRules.reducedMotion) { opacity = 1; shift = 0; return }
            shift = (vertical ? 0.045 : 0.065) * sign
            opacity = 0
            enter.start()
        }
        ParallelAnimation {
            id: enter
            SequentialAnimation {
                PauseAnimation { duration: 28 }
                NumberAnimation { target: screen; property: "opacity"; to: 1; duration: 282; easing.type: Easing.OutCubic }
            }
            SequentialAnimation {
                PauseAnimation { duration: 28 }
                NumberAnimation { target: screen; property: "shift"; to: 0; duration: 282; easing.type: Easing.OutCubic }
            }
        }
    }

    // Each step is built afresh with its state already set (so no binding ever sees it missing),
    // and enters with its own transition.
    onStepChanged: load()
    onPageChanged: load()
    Component.onCompleted: load()
    function load() {
        if (root.page === null) {
            screen.source = ""
            return
        }
        if (root.step === "welcome")
            screen.setSource("VeltoWelcome.qml", { deck: root.deck })
        else
            screen.setSource("CloudSignInForm.qml", { page: root.page, deck: root.deck })
    }
}
