pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// "Korvel account": the account page's two forms over its AccountPageState. Every text and
// decision comes from `page`; the fields write back what is typed.
Rectangle {
    id: root
    property var page: null
    readonly property bool ready: page !== null
    readonly property bool busy: ready && page.busy
    readonly property real contentWidth: Math.min(width - 32, 560)
    objectName: "cloudAccountPage"
    color: KorvelTheme.pageBackground

    component Line: Text {
        textFormat: Text.PlainText
        width: parent !== null ? parent.width : 0
        wrapMode: Text.Wrap
        color: KorvelTheme.onSurfaceVariant
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 13
    }
    component Field: TextField {
        width: parent !== null ? parent.width : 0
        enabled: !root.busy
    }

    Item {
        id: header
        width: parent.width
        height: 60
        Button {
            objectName: "accountBack"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            flat: true
            text: "\u2039 Back"
            onClicked: root.page.close()
        }
        Text {
            anchors.centerIn: parent
            textFormat: Text.PlainText
            text: root.ready ? root.page.title : ""
            color: KorvelTheme.onSurface
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 18
            font.weight: Font.Bold
        }
    }

    Flickable {
        id: scroller
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: content.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            x: (scroller.width - width) / 2
            y: 8
            width: root.contentWidth
            spacing: 12

            // Signed out.
            Column {
                visible: root.ready && !root.page.signedIn
                width: parent.width
                spacing: 12
                Field {
                    objectName: "account-username"
                    placeholderText: "Username"
                    text: root.ready ? root.page.username : ""
                    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    onTextEdited: root.page.username = text
                }
                Field {
                    objectName: "account-email"
                    visible: root.ready && root.page.registering
                    placeholderText: "Email"
                    text: root.ready ? root.page.email : ""
                    inputMethodHints: Qt.ImhEmailCharactersOnly
                    onTextEdited: root.page.email = text
                }
                Field {
                    objectName: "account-password"
                    placeholderText: "Password"
                    echoMode: TextInput.Password
                    text: root.ready ? root.page.password : ""
                    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                    onTextEdited: root.page.password = text
                }
                Line {
                    visible: text.length > 0
                    text: root.ready ? root.page.passwordNote : ""
                }
                Field {
                    objectName: "account-demo-code"
                    visible: root.ready && root.page.registering
                    placeholderText: "Demo email code"
                    text: root.ready ? root.page.demoCode : ""
                    inputMethodHints: Qt.ImhDigitsOnly
                    onTextEdited: root.page.demoCode = text
                }
                Line {
                    visible: root.ready && root.page.registering
                    text: root.ready ? root.page.demoCodeNote : ""
                }
                KorvelTermsChoice {
                    visible: root.ready && root.page.registering
                    width: parent.width
                    accepted: root.ready && root.page.termsAccepted
                    changeAction: root.busy ? null : function(on) { root.page.termsAccepted = on }
                }
                Button {
                    objectName: "account-primary"
                    width: parent.width
                    highlighted: true
                    text: root.ready ? root.page.primaryLabel : ""
                    enabled: root.ready && root.page.primaryEnabled
                    onClicked: root.page.passwordAuth()
                }
                Button {
                    objectName: "account-switch"
                    anchors.horizontalCenter: parent.horizontalCenter
                    flat: true
                    text: root.ready ? root.page.switchLabel : ""
                    enabled: !root.busy
                    onClicked: root.page.switchForm()
                }
                Rectangle { width: parent.width; height: 1; color: KorvelTheme.outlineVariant }
                Line { text: root.ready ? root.page.browserNote : "" }
                Button {
                    objectName: "account-browser"
                    flat: true
                    text: "Sign up or sign in  \u2197"
                    enabled: !root.busy
                    onClicked: root.page.openBrowser()
                }
                TextEdit {
                    objectName: "account-address"
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    text: root.ready ? root.page.address : ""
                    color: KorvelTheme.primary
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                }
                Field {
                    objectName: "account-code"
                    placeholderText: "One-time linking code"
                    echoMode: TextInput.Password
                    text: root.ready ? root.page.code : ""
                    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    onTextEdited: root.page.code = text
                }
                Button {
                    objectName: "account-connect"
                    width: parent.width
                    highlighted: true
                    text: "Connect account"
                    enabled: !root.busy
                    onClicked: root.page.link()
                }
            }

            // Signed in.
            Column {
                visible: root.ready && root.page.signedIn
                width: parent.width
                spacing: 10
                Text {
                    objectName: "account-name"
                    textFormat: Text.PlainText
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: root.ready ? root.page.name : ""
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 26
                    font.weight: Font.Bold
                }
                Text {
                    objectName: "account-credits"
                    textFormat: Text.PlainText
                    text: root.ready ? root.page.creditsLine : ""
                    color: KorvelTheme.onSurfaceVariant
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 15
                }
                Button {
                    objectName: "account-beta"
                    text: "\u2601  Cloud generation"
                    enabled: !root.busy
                    onClicked: root.page.showBeta()
                }
                Button {
                    objectName: "account-photos"
                    flat: true
                    text: "\u25a3  Cloud photos"
                    enabled: !root.busy
                    onClicked: root.page.openPhotos()
                }
                Button {
                    objectName: "account-refresh"
                    flat: true
                    text: "Refresh balance"
                    enabled: !root.busy
                    onClicked: root.page.refreshBalance()
                }
                Button {
                    objectName: "account-sign-out"
                    flat: true
                    text: "Sign out"
                    enabled: !root.busy
                    onClicked: root.page.signOut()
                }
            }

            ProgressBar {
                objectName: "account-progress"
                visible: root.busy
                width: parent.width
                indeterminate: true
            }
            Text {
                objectName: "account-message"
                visible: text.length > 0
                textFormat: Text.PlainText
                width: parent.width
                wrapMode: Text.Wrap
                text: root.ready ? root.page.message : ""
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 14
            }
        }
    }
}
