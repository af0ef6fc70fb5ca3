import QtQuick
import QtQuick.Controls
import Korvel

// The sign-in page: the welcome screen, or a page frame for log-in, account creation and device
// linking. The page state decides; Escape is the platform back action off the welcome step.
Item {
    id: root
    property QtObject page: null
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
        sourceComponent: root.page === null ? null : root.step === "welcome" ? welcome : form
        opacity: 0
        property real shift: 0
        transform: Translate { x: screen.vertical ? 0 : screen.shift * root.width; y: screen.vertical ? screen.shift * root.height : 0 }
        property bool vertical: root.page !== null && root.page.vertical
        onLoaded: {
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

    Component {
        id: welcome
        VeltoWelcome {
            deck: root.deck
            busy: root.page.busy
            motionPaused: root.page.motionPaused
            error: root.page.error
            onCreate: root.page.showStep("register")
            onLogIn: root.page.showStep("login")
            onPasskey: root.page.passkey()
            onToggleMotion: root.page.toggleMotion()
        }
    }

    Component {
        id: form
        VeltoPage {
            id: frame
            title: root.page.title
            subtitle: root.page.subtitle
            step: root.page.stepBar
            order: root.deck.order
            onBack: () => root.page.back()
            readonly property bool linking: root.step === "link"
            readonly property bool registering: root.step === "register"
            readonly property bool loggingIn: root.step === "login"

            VeltoField {
                width: parent.width
                visible: frame.linking
                caption: "One-time sign-in code"
                hint: "32-character code"
                fieldKey: "cloud-browser-code"
                secret: true
                alwaysMasked: true
                last: true
                busy: root.page.busy
                text: root.page.code
                onTextChanged: if (root.page.code !== text) root.page.code = text
                onSubmitted: root.page.submit()
            }
            VeltoField {
                width: parent.width
                visible: frame.registering
                caption: "Email"
                hint: "name@example.com"
                fieldKey: "cloud-email"
                busy: root.page.busy
                text: root.page.email
                onTextChanged: if (root.page.email !== text) root.page.email = text
            }
            VeltoField {
                width: parent.width
                visible: frame.loggingIn
                caption: "Email or username"
                hint: "Email or username"
                fieldKey: "cloud-username"
                busy: root.page.busy
                text: root.page.username
                onTextChanged: if (root.page.username !== text) root.page.username = text
            }
            VeltoField {
                width: parent.width
                visible: !frame.linking
                caption: "Password"
                hint: frame.registering ? "15–128 characters" : "Enter password"
                fieldKey: "cloud-password"
                secret: true
                shown: root.page.passwordVisible
                last: true
                busy: root.page.busy
                text: root.page.password
                onTextChanged: if (root.page.password !== text) root.page.password = text
                onToggleShown: root.page.togglePasswordVisible()
                onSubmitted: root.page.submit()
            }
            KorvelTermsChoice {
                onDark: true
                ink: VeltoRules.text
                mutedInk: VeltoRules.muted
                linkInk: VeltoRules.accent
                visible: frame.registering
                width: parent.width
                accepted: root.page.termsAccepted
                onChange: root.page.busy ? null : ((value) => root.page.setTermsAccepted(value))
            }
            VeltoError { width: parent.width; text: root.page.error }
            VeltoButton {
                objectName: "primaryButton"
                width: parent.width
                text: root.page.primaryLabel
                enabled: root.page.primaryEnabled
                onClicked: root.page.submit()
            }
            VeltoButton {
                visible: frame.linking
                width: parent.width
                kind: "outlined"
                text: "Open Korvel in browser"
                glyph: "\u2197"
                enabled: !root.page.busy
                onClicked: root.page.openBrowser()
            }
            TextEdit {
                visible: frame.linking
                width: parent.width
                readOnly: true
                selectByMouse: true
                text: root.page.accountPage
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 14
                color: VeltoRules.muted
                horizontalAlignment: TextEdit.AlignHCenter
            }
            VeltoButton {
                visible: frame.linking
                anchors.horizontalCenter: parent.horizontalCenter
                kind: "text"
                text: "Use password"
                enabled: !root.page.busy
                onClicked: root.page.back()
            }
            Row {
                visible: frame.loggingIn
                width: parent.width
                spacing: 12
                Rectangle { width: (parent.width - orText.width - 24) / 2; height: 1; color: VeltoRules.outline; anchors.verticalCenter: parent.verticalCenter }
                Text { id: orText; text: "or"; color: VeltoRules.muted; font.family: KorvelTheme.fontFamily; font.pixelSize: 14 }
                Rectangle { width: (parent.width - orText.width - 24) / 2; height: 1; color: VeltoRules.outline; anchors.verticalCenter: parent.verticalCenter }
            }
            VeltoButton {
                visible: frame.loggingIn
                width: parent.width
                kind: "outlined"
                text: "\u26bf  Use a passkey"
                enabled: !root.page.busy
                onClicked: root.page.passkey()
            }
            Flow {
                visible: !frame.linking
                width: parent.width
                spacing: 4
                VeltoButton {
                    visible: frame.loggingIn
                    kind: "text"
                    text: "Use link code"
                    enabled: !root.page.busy
                    onClicked: root.page.showStep("link")
                }
                VeltoButton {
                    visible: root.page.savedLoginOffered
                    kind: "text"
                    text: "Use saved Mac login"
                    enabled: !root.page.busy
                    onClicked: root.page.useSavedLogin()
                }
                VeltoButton {
                    kind: "text"
                    text: frame.registering ? "Already a member? Log in" : "New to Korvel? Sign up"
                    enabled: !root.page.busy
                    onClicked: root.page.showStep(frame.registering ? "login" : "register")
                }
                VeltoButton {
                    objectName: "enter-demo-showcase"
                    visible: root.page.demoOffered
                    kind: "text"
                    text: "Explore offline demo"
                    enabled: !root.page.busy
                    onClicked: root.page.enterDemo()
                }
            }
        }
    }
}
