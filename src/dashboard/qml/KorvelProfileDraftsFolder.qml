import QtQuick
import Korvel

// The first cell of the profile grid: the drafts folder, with the first draft's cover (else a
// folder mark) under a dark gradient, "Drafts · n" at the top and its line at the bottom.
Rectangle {
    id: root
    property var folder: ({})
    property string scope: ""
    property bool enabled: true
    signal open()
    color: "#493477"
    clip: true
    Accessible.role: Accessible.Button
    Accessible.name: folder.name !== undefined ? folder.name : ""

    SlideCoverThumbnail {
        anchors.fill: parent
        visible: root.folder.cover !== undefined && root.folder.cover.project !== undefined
        scope: root.scope
        project: visible ? root.folder.cover.project : ""
        decodesInFrame: false
    }
    Text {
        visible: root.folder.cover === undefined || root.folder.cover.project === undefined
        anchors.centerIn: parent
        text: "\u25a4"
        color: Qt.rgba(1, 1, 1, 0.7)
        font.pixelSize: 30
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.7) }
            GradientStop { position: 0.5; color: Qt.rgba(0, 0, 0, 0.22) }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.7) }
        }
    }
    Text {
        textFormat: Text.PlainText
        x: 8
        y: 8
        width: parent.width - 16
        text: root.folder.name !== undefined ? root.folder.name : ""
        elide: Text.ElideRight
        color: "white"
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 13
        font.weight: Font.Bold
    }
    Text {
        textFormat: Text.PlainText
        x: 8
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        width: parent.width - 16
        text: root.folder.line !== undefined ? root.folder.line : ""
        elide: Text.ElideRight
        color: "white"
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 12
    }
    TapHandler {
        enabled: root.enabled
        onTapped: root.open()
    }
}
