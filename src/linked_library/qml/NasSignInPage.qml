pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Korvel

// "Connect to your NAS": `model` is a NasSignInPage. Names and addresses come from the network and
// are plain text. `finished` closes the route; the model holds the record it ended with.
Rectangle {
    id: root
    property var model: null
    signal finished(bool connected)

    readonly property bool busy: model !== null && model.busy
    color: KorvelTheme.pageBackground

    Connections {
        target: root.model
        function onDone() { root.finished(true) }
        // The model asks for a file: the dialog answers it, a file or none.
        function onChanged() { if (root.model !== null && root.model.choosingFile && !fileDialog.visible) fileDialog.open() }
    }
    FileDialog {
        id: fileDialog
        fileMode: FileDialog.OpenFile
        nameFilters: ["NAS connection file (*.json)"]
        onAccepted: if (root.model !== null) root.model.fileChosen("" + fileDialog.selectedFile)
        onRejected: if (root.model !== null) root.model.fileChosen("")
    }

    component Line: Text {
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: KorvelTheme.onSurface
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 15
        lineHeight: 1.2
    }
    component NasCard: Rectangle {
        id: card
        property string name: ""
        property string lines: ""
        property bool chosen: false
        property bool blocked: false
        signal tapped()
        height: cardText.implicitHeight + 28
        radius: 16
        color: chosen ? KorvelTheme.secondaryContainer : KorvelTheme.surfaceContainerHigh
        border.color: chosen ? KorvelTheme.primary : KorvelTheme.outlineVariant
        border.width: chosen ? 2 : 1
        Column {
            id: cardText
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 64
            spacing: 2
            Line { width: parent.width; text: card.name; font.weight: Font.DemiBold }
            Line { width: parent.width; text: card.lines; color: KorvelTheme.onSurfaceVariant; font.pixelSize: 13 }
        }
        Text {
            anchors.right: parent.right
            anchors.rightMargin: 18
            anchors.verticalCenter: parent.verticalCenter
            visible: card.chosen
            text: "\u2713"
            color: KorvelTheme.primary
            font.pixelSize: 20
        }
        MouseArea { anchors.fill: parent; enabled: !card.blocked; onClicked: card.tapped() }
    }

    Row {
        id: titleBar
        x: 12
        y: 12
        spacing: 8
        // Not while busy: the page cannot be left while it connects.
        Item {
            objectName: "nasSignInBack"
            width: 40
            height: 40
            opacity: root.busy ? 0.38 : 1
            Accessible.role: Accessible.Button
            Accessible.name: "Back"
            KorvelNavIcon {
                anchors.centerIn: parent
                width: 21
                height: 21
                name: "back"
                ink: KorvelTheme.onSurface
            }
            MouseArea {
                anchors.fill: parent
                enabled: !root.busy
                onClicked: root.finished(false)
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Connect to your NAS"
            color: KorvelTheme.onSurface
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 22
            font.weight: Font.DemiBold
        }
    }

    Flickable {
        anchors.fill: parent
        anchors.topMargin: titleBar.y + titleBar.height + 8
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            x: Math.max(24, (root.width - width) / 2)
            y: 16
            width: Math.min(640, root.width - 48)
            spacing: 14

            Line { text: "Sign in once on each device"; font.pixelSize: 20; font.weight: Font.DemiBold }
            Line {
                width: column.width
                color: KorvelTheme.onSurfaceVariant
                text: "Use home Wi-Fi, or connect Tailscale and enter the NAS VPN address. Your device securely remembers the NAS connection, so no file import is needed next time. This is a Korvel connection code, not your NAS account password."
            }
            KorvelPlainButton {
                visible: root.model !== null && root.model.offersCode
                enabled: !root.busy
                text: "Show code for another device"
                onClicked: root.model.showCode()
            }
            Item {
                width: column.width
                height: 44
                Line { anchors.verticalCenter: parent.verticalCenter; text: "Your NAS"; font.weight: Font.DemiBold }
                KorvelPlainButton {
                    anchors.right: parent.right
                    text: root.model !== null && root.model.scanning ? "Searching…" : "Search again"
                    enabled: root.model !== null && !root.model.scanning && !root.busy
                    onClicked: root.model.scan()
                }
            }
            ProgressBar {
                width: column.width
                visible: root.model !== null && root.model.scanning
                indeterminate: true
            }
            NasCard {
                objectName: "nasRememberedCard"
                width: column.width
                blocked: root.busy
                visible: root.model !== null && root.model.rememberedCard.name !== undefined
                name: visible ? root.model.rememberedCard.name : ""
                lines: visible ? root.model.rememberedCard.base + "\n" + root.model.rememberedCard.note : ""
                chosen: true
            }
            Repeater {
                model: root.model !== null ? root.model.cards : []
                delegate: NasCard {
                    required property var modelData
                    required property int index
                    width: column.width
                    blocked: root.busy
                    name: modelData.name
                    lines: modelData.base
                    chosen: modelData.selected
                    onTapped: root.model.select(index)
                }
            }
            Line {
                width: column.width
                visible: root.model !== null && root.model.noneFound
                color: KorvelTheme.onSurfaceVariant
                text: "No nearby NAS found. Check local network permission, or enter its address below."
            }
            KorvelPlainButton {
                visible: root.model !== null && root.model.canReconnect
                enabled: !root.busy
                filled: true
                text: "Reconnect · no code needed"
                onClicked: root.model.connect(true)
            }
            Column {
                width: column.width
                spacing: 4
                Line { text: "NAS connection code"; font.weight: Font.DemiBold }
                Line { text: "Find it in the NAS Downloads folder:\nKorvel-NAS-login.txt"; color: KorvelTheme.onSurfaceVariant; font.pixelSize: 13 }
                TextField {
                    objectName: "nasCode"
                    width: parent.width
                    enabled: !root.busy
                    placeholderText: "AB12-CD34-EF56"
                    inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    font.capitalization: Font.AllUppercase
                    text: root.model !== null ? root.model.code : ""
                    onTextEdited: root.model.code = text
                    onAccepted: root.model.submitCode()
                    Accessible.name: "NAS connection code"
                }
            }
            Column {
                width: column.width
                spacing: 4
                Line { text: "Name this device"; font.weight: Font.DemiBold }
                TextField {
                    objectName: "nasDeviceName"
                    width: parent.width
                    enabled: !root.busy
                    maximumLength: 64
                    text: root.model !== null ? root.model.deviceName : ""
                    onTextEdited: root.model.deviceName = text
                    Accessible.name: "Name this device"
                }
            }
            KorvelPlainButton {
                filled: true
                text: "Connect and remember"
                enabled: root.model !== null && root.model.canConnect
                onClicked: root.model.connect(false)
            }
            Row {
                visible: root.busy
                spacing: 10
                BusyIndicator { width: 22; height: 22; running: root.busy }
                Line { text: "Connecting securely…"; anchors.verticalCenter: parent.verticalCenter }
            }
            Line {
                objectName: "nasMessage"
                width: column.width
                visible: text !== ""
                text: root.model !== null ? root.model.message : ""
                color: KorvelTheme.error
            }
            Item {
                id: more
                property bool open: false
                width: column.width
                height: 40
                Line {
                    anchors.verticalCenter: parent.verticalCenter
                    text: (more.open ? "\u25BE " : "\u25B8 ") + "Enter address or import a file"
                    font.weight: Font.DemiBold
                }
                MouseArea { anchors.fill: parent; onClicked: more.open = !more.open }
            }
            Column {
                visible: more.open
                width: column.width
                spacing: 10
                Line { text: "NAS IPv4 address"; font.weight: Font.DemiBold }
                TextField {
                    objectName: "nasAddress"
                    width: parent.width
                    enabled: !root.busy
                    placeholderText: "192.168.1.20"
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    text: root.model !== null ? root.model.address : ""
                    onTextEdited: root.model.address = text
                    Accessible.name: "NAS IPv4 address"
                }
                Flow {
                    width: parent.width
                    spacing: 10
                    KorvelPlainButton { text: "Find NAS at this address"; enabled: !root.busy; onClicked: root.model.findAtAddress() }
                    KorvelPlainButton { text: "Import existing connection file"; enabled: !root.busy; onClicked: root.model.importFile() }
                }
            }
            Line {
                width: column.width
                color: KorvelTheme.onSurfaceVariant
                font.pixelSize: 13
                text: "Switching to your device workspace keeps this connection remembered. NAS jobs continue while the app is closed."
            }
        }
    }

    // "Connect another device": the page stays busy while it is open.
    Rectangle {
        anchors.fill: parent
        visible: root.model !== null && root.model.setupCode !== ""
        color: Qt.rgba(0, 0, 0, 0.45)
        MouseArea { anchors.fill: parent }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(460, root.width - 32)
            height: codeBody.implicitHeight + 48
            radius: 24
            color: KorvelTheme.surfaceContainerLowest
            Column {
                id: codeBody
                x: 24
                y: 24
                width: parent.width - 48
                spacing: 14
                Line { text: "Connect another device"; font.pixelSize: 20; font.weight: Font.DemiBold }
                Line { width: parent.width; text: "On your other device, choose Connect to NAS and enter this code once. Keep this code private." }
                TextEdit {
                    objectName: "nasSetupCode"
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    text: root.model !== null ? root.model.setupCode : ""
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 30
                    font.weight: Font.Bold
                }
                Flow {
                    width: parent.width
                    spacing: 10
                    KorvelPlainButton { text: "Copy code"; onClicked: root.model.copyCode() }
                    KorvelPlainButton { text: "Done"; filled: true; onClicked: root.model.closeCode() }
                }
            }
        }
    }
}
