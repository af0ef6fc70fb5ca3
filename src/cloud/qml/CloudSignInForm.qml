pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// The log-in, create-account and link steps of the sign-in page in the entry page frame.
VeltoPage {
    id: frame
    // The sign-in page's state; the stand-in keeps a form built alone (a preview) quiet.
    property var page: standIn
    property var deck: null
    QtObject {
        id: standIn
        property string step: "login"
        property string title: "Welcome back"
        property string subtitle: ""
        property int stepBar: 0
        property string username: ""
        property string email: ""
        property string password: ""
        property string code: ""
        property bool busy: false
        property bool passwordVisible: false
        property bool termsAccepted: false
        property string error: ""
        property string primaryLabel: "Log in"
        property bool primaryEnabled: false
        property string accountPage: ""
        property bool savedLoginOffered: false
        property bool demoOffered: false
    }
            title: frame.page.title
            subtitle: frame.page.subtitle
            step: frame.page.stepBar
            order: (frame.deck !== null ? frame.deck.order : [])
            backShown: true
            onBack: frame.page.back()
            readonly property bool linking: frame.page.step === "link"
            readonly property bool registering: frame.page.step === "register"
            readonly property bool loggingIn: frame.page.step === "login"

            VeltoField {
                width: parent.width
                visible: frame.linking
                caption: "One-time sign-in code"
                hint: "32-character code"
                fieldKey: "cloud-browser-code"
                secret: true
                alwaysMasked: true
                last: true
                busy: frame.page.busy
                text: frame.page.code
                onTextChanged: if (frame.page.code !== text) frame.page.code = text
                onSubmitted: frame.page.submit()
            }
            VeltoField {
                width: parent.width
                visible: frame.registering
                caption: "Email"
                hint: "name@example.com"
                fieldKey: "cloud-email"
                busy: frame.page.busy
                text: frame.page.email
                onTextChanged: if (frame.page.email !== text) frame.page.email = text
            }
            VeltoField {
                width: parent.width
                visible: frame.loggingIn
                caption: "Email or username"
                hint: "Email or username"
                fieldKey: "cloud-username"
                busy: frame.page.busy
                text: frame.page.username
                onTextChanged: if (frame.page.username !== text) frame.page.username = text
            }
            VeltoField {
                width: parent.width
                visible: !frame.linking
                caption: "Password"
                hint: frame.registering ? "15–128 characters" : "Enter password"
                fieldKey: "cloud-password"
                secret: true
                shown: frame.page.passwordVisible
                last: true
                busy: frame.page.busy
                text: frame.page.password
                onTextChanged: if (frame.page.password !== text) frame.page.password = text
                onToggleShown: frame.page.togglePasswordVisible()
                onSubmitted: frame.page.submit()
            }
            KorvelTermsChoice {
                darkSurface: true
                ink: VeltoRules.text
                mutedInk: VeltoRules.muted
                linkInk: VeltoRules.accent
                visible: frame.registering
                width: parent.width
                accepted: frame.page.termsAccepted
                changeAction: frame.page.busy ? null : ((value) => frame.page.setTermsAccepted(value))
            }
            VeltoError { width: parent.width; text: frame.page.error }
            VeltoButton {
                objectName: "primaryButton"
                width: parent.width
                text: frame.page.primaryLabel
                enabled: frame.page.primaryEnabled
                onClicked: frame.page.submit()
            }
            VeltoButton {
                visible: frame.linking
                width: parent.width
                kind: "outlined"
                text: "Open Korvel in browser"
                glyph: "\u2197"
                enabled: !frame.page.busy
                onClicked: frame.page.openBrowser()
            }
            TextEdit {
                textFormat: TextEdit.PlainText
                visible: frame.linking
                width: parent.width
                readOnly: true
                selectByMouse: true
                text: frame.page.accountPage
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
                enabled: !frame.page.busy
                onClicked: frame.page.back()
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
                text: "Use a passkey"
                enabled: !frame.page.busy
                onClicked: frame.page.passkey()
            }
            Flow {
                visible: !frame.linking
                width: parent.width
                spacing: 4
                VeltoButton {
                    visible: frame.loggingIn
                    kind: "text"
                    text: "Use link code"
                    enabled: !frame.page.busy
                    onClicked: frame.page.showStep("link")
                }
                VeltoButton {
                    visible: frame.page.savedLoginOffered
                    kind: "text"
                    text: "Use saved Mac login"
                    enabled: !frame.page.busy
                    onClicked: frame.page.useSavedLogin()
                }
                VeltoButton {
                    kind: "text"
                    text: frame.registering ? "Already a member? Log in" : "New to Korvel? Sign up"
                    enabled: !frame.page.busy
                    onClicked: frame.page.showStep(frame.registering ? "login" : "register")
                }
                VeltoButton {
                    objectName: "enter-demo-showcase"
                    visible: frame.page.demoOffered
                    kind: "text"
                    text: "Explore offline demo"
                    enabled: !frame.page.busy
                    onClicked: frame.page.enterDemo()
                }
            }
        }
