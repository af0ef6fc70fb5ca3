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

    // Two slots take turns: the entering step loads into the free one over the step that leaves.
    property int current: 0
    readonly property var slots: [slotA, slotB]

    component StepSlot: Loader {
        id: slot
        property var page: null
        property string step: ""
        anchors.fill: parent
        opacity: 0
        property real shift: 0
        property bool leaving: false
        readonly property bool vertical: page !== null && page.vertical
        transform: Translate { x: slot.vertical ? 0 : slot.shift * slot.width; y: slot.vertical ? slot.shift * slot.height : 0 }
        // A leaving step takes no input, focus or screen-reader attention.
        enabled: !leaving
        Accessible.ignored: leaving

        function offset() {
            return (vertical ? 0.045 : 0.065) * (page !== null && page.reverse ? -1 : 1)
        }
        function enter() {
            z = 1
            enterAnimation.stop()
            if (VeltoRules.reducedMotion) { opacity = 1; shift = 0; return }
            shift = offset()
            opacity = 0
            enterAnimation.start()
        }
        function depart() {
            enterAnimation.stop()
            leaving = true
            z = 0
            if (item === null || VeltoRules.reducedMotion) { unload(); leaving = false; return }
            leaveShift.to = offset()
            leave.start()
        }

        ParallelAnimation {
            id: enterAnimation
            SequentialAnimation {
                PauseAnimation { duration: 28 }
                NumberAnimation { target: slot; property: "opacity"; to: 1; duration: 282; easing.type: Easing.OutCubic }
            }
            SequentialAnimation {
                PauseAnimation { duration: 28 }
                NumberAnimation { target: slot; property: "shift"; to: 0; duration: 282; easing.type: Easing.OutCubic }
            }
        }
        // The entrance played backwards, quicker and easing in.
        ParallelAnimation {
            id: leave
            NumberAnimation { target: slot; property: "opacity"; to: 0; duration: 130; easing.type: Easing.InCubic }
            NumberAnimation { id: leaveShift; target: slot; property: "shift"; duration: 130; easing.type: Easing.InCubic }
            onFinished: { slot.unload(); slot.leaving = false }
        }
        // Called before a step loads into this slot, which may still be leaving.
        function reclaim() {
            leave.stop()
            leaving = false
            unload()
        }
        function unload() {
            if (item !== null) sourceComponent = undefined
        }
        onLoaded: {
            if (step === "welcome") {
                // A leaving welcome may outlive its page state by a few frames.
                const state = root.page
                item.busy = Qt.binding(() => state !== null && state.busy)
                item.motionPaused = Qt.binding(() => state !== null && state.motionPaused)
                item.error = Qt.binding(() => state !== null ? state.error : "")
                item.create.connect(() => state.showStep("register"))
                item.logIn.connect(() => state.showStep("login"))
                item.passkey.connect(() => state.passkey())
                item.toggleMotion.connect(() => state.toggleMotion())
            }
            enter()
        }
    }
    StepSlot { id: slotA; page: root.page }
    StepSlot { id: slotB; page: root.page }

    // Each step is built afresh with its state already set (so no binding ever sees it missing),
    // and enters with its own transition.
    onStepChanged: load()
    onPageChanged: load()
    Component.onCompleted: load()
    property var loadedPage: null
    property string loadedStep: ""
    function load() {
        if (root.page === root.loadedPage && root.step === root.loadedStep) return
        root.loadedPage = root.page
        root.loadedStep = root.step
        const leaving = root.slots[root.current]
        if (root.page === null) {
            slotA.unload()
            slotB.unload()
            return
        }
        leaving.depart()
        root.current = 1 - root.current
        const entering = root.slots[root.current]
        entering.reclaim()
        entering.step = root.step
        if (root.step === "welcome")
            entering.setSource(Qt.resolvedUrl("VeltoWelcome.qml"), { deck: root.deck })
        else
            entering.setSource(Qt.resolvedUrl("CloudSignInForm.qml"), { page: root.page, deck: root.deck })
    }
}
