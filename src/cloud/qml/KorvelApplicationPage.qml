pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// The admission page: the TikTok username, the profile card, the review queue or the decision.
VeltoPage {
    id: root
    property var page: null
    readonly property bool ready: page !== null
    title: ready ? page.title : ""
    subtitle: ready ? page.subtitle : ""
    step: ready ? page.stepBar : 0
    icon: ready ? page.icon : ""

    Column {
        width: parent.width
        spacing: 6
        visible: root.ready && root.page.editing
        Text {
            text: "TikTok username"
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: VeltoRules.text
        }
        TextField {
            width: parent.width
            height: 52
            enabled: root.ready && !root.page.busy
            leftPadding: 34
            text: root.ready ? root.page.handle : ""
            onTextChanged: if (root.ready && root.page.handle !== text) root.page.handle = text
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 16
            color: VeltoRules.text
            Accessible.name: "TikTok username"
            background: Rectangle { radius: 14; color: VeltoRules.background; border.color: VeltoRules.outline }
            Text { x: 16; anchors.verticalCenter: parent.verticalCenter; text: "@"; color: VeltoRules.muted; font.pixelSize: 16 }
        }
    }

    Rectangle {
        objectName: "profileCard"
        visible: root.ready && root.page.draft && !root.page.editing
        width: parent.width
        height: card.height + 28
        radius: 18
        color: VeltoRules.background
        Row {
            id: card
            x: 14
            y: 14
            spacing: 14
            Rectangle {
                id: avatar
                width: 56
                height: 56
                radius: 28
                color: VeltoRules.outline
                clip: true
                Text { anchors.centerIn: parent; visible: photo.status !== Image.Ready; text: "\u263a"; font.pixelSize: 26; color: VeltoRules.muted }
                Image {
                    id: photo
                    anchors.fill: parent
                    source: root.ready ? root.page.avatarUrl : ""
                    sourceSize.width: 168
                    sourceSize.height: 168
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    visible: status === Image.Ready
                }
            }
            Column {
                width: root.width - 160
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    visible: root.ready && root.page.profileName.length > 0
                    text: root.ready ? root.page.profileName : ""
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 17
                    font.weight: Font.Bold
                    color: VeltoRules.text
                }
                Text {
                    textFormat: Text.PlainText
                    text: root.ready ? root.page.handleLine : ""
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 14
                    color: VeltoRules.muted
                }
                Text {
                    textFormat: Text.PlainText
                    visible: root.ready && root.page.bio.length > 0
                    width: parent.width
                    text: root.ready ? root.page.bio : ""
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 14
                    color: VeltoRules.text
                }
            }
        }
    }
    VeltoHint { width: parent.width; visible: root.ready && root.page.hint.length > 0; text: root.ready ? root.page.hint : "" }
    Item { width: 1; height: root.ready && root.page.draft ? 12 : 0 }
    VeltoError { width: parent.width; text: root.ready ? root.page.error : "" }
    VeltoButton {
        objectName: "admissionPrimary"
        visible: root.ready && root.page.primaryShown
        width: parent.width
        text: root.ready ? root.page.primaryLabel : ""
        enabled: root.ready && root.page.primaryEnabled
        onClicked: root.page.run(root.page.primaryAction)
    }
    VeltoButton {
        visible: root.ready && root.page.correctShown
        width: parent.width
        kind: "outlined"
        text: "Correct username"
        enabled: root.ready && !root.page.busy
        onClicked: root.page.correctUsername()
    }
    VeltoButton {
        anchors.horizontalCenter: parent.horizontalCenter
        kind: "text"
        text: "Sign out"
        enabled: root.ready && !root.page.busy
        onClicked: root.page.run("logout")
    }
}
