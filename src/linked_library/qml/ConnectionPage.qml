pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// "Connections": `model` is a ConnectionPage. Device names and texts from the LAN and servers are
// plain text. `finished` closes the route; `routeScope` brings the ordinary connection badge.
Rectangle {
    id: root
    property var model: null
    property var routeScope: null
    signal finished(var result)

    readonly property bool busy: model !== null && model.busy
    readonly property var badge: routeScope !== null ? routeScope.connectionBadge : null
    color: KorvelTheme.pageBackground

    Connections {
        target: root.model
        function onDone() { root.finished(undefined) }
        function onClosedWith(result) { root.finished(result) }
        // An expanded device section scrolls into view after the next frame, over 220 ms.
        function onChanged() {
            const open = root.model !== null && root.model.expanded
            if (open && !root.wasExpanded) Qt.callLater(root.revealDevices)
            root.wasExpanded = open
        }
    }
    property bool wasExpanded: false
    function revealDevices() {
        const most = Math.max(0, scroller.contentHeight - scroller.height)
        reveal.to = Math.min(most, column.y + deviceManager.y)
        reveal.restart()
    }
    NumberAnimation { id: reveal; target: scroller; property: "contentY"; duration: 220; easing.type: Easing.OutCubic }

    component Line: Text {
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: KorvelTheme.onSurface
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 15
    }
    component Card: Rectangle {
        default property alias content: inner.data
        width: column.width
        height: inner.implicitHeight + 28
        radius: 18
        color: KorvelTheme.surfaceContainerLowest
        border.color: KorvelTheme.outlineVariant
        Column {
            id: inner
            x: 16
            y: 14
            width: parent.width - 32
            spacing: 8
        }
    }
    component RoundInfo: Rectangle {
        id: info
        property string tip: ""
        property string glyph: "i"
        signal clicked()
        width: 32
        height: 32
        radius: 16
        color: infoHover.hovered ? KorvelTheme.surfaceContainerHigh : "transparent"
        border.color: KorvelTheme.outline
        Accessible.role: Accessible.Button
        Accessible.name: tip
        Text {
            anchors.centerIn: parent
            text: info.glyph
            color: KorvelTheme.onSurfaceVariant
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 15
            font.weight: Font.Bold
        }
        HoverHandler { id: infoHover }
        ToolTip.visible: infoHover.hovered
        ToolTip.text: tip
        TapHandler { enabled: info.enabled; onTapped: info.clicked() }
        opacity: enabled ? 1 : 0.4
    }
    component GroupTitle: Line {
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: KorvelTheme.onSurfaceVariant
        topPadding: 6
    }

    // The information sheets and a device's details.
    Popup {
        id: sheet
        objectName: "connectionSheet"
        property string title: ""
        property var paragraphs: []
        property string forgetId: ""
        parent: Overlay.overlay
        modal: true
        width: Math.min(560, (parent ? parent.width : 600) - 32)
        height: Math.min(sheetColumn.implicitHeight + 40, (parent ? parent.height : 800) * 0.8)
        x: ((parent ? parent.width : 600) - width) / 2
        y: (parent ? parent.height : 800) - height
        padding: 20
        background: Rectangle { radius: 24; color: KorvelTheme.surfaceContainerLowest }
        function show(title, paragraphs, forgetId) {
            sheet.title = title
            sheet.paragraphs = paragraphs
            sheet.forgetId = forgetId
            sheet.open()
        }
        Flickable {
            anchors.fill: parent
            contentHeight: sheetColumn.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: sheetColumn
                width: parent.width
                spacing: 12
                Item {
                    width: parent.width
                    height: 36
                    Line { anchors.verticalCenter: parent.verticalCenter; text: sheet.title; font.pixelSize: 19; font.weight: Font.Bold }
                    RoundInfo {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        tip: "Close details"
                        glyph: "\u00d7"
                        onClicked: sheet.close()
                    }
                }
                Repeater {
                    model: sheet.paragraphs
                    TextEdit {
                        required property string modelData
                        width: sheetColumn.width
                        text: modelData
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        color: KorvelTheme.onSurfaceVariant
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 15
                    }
                }
                KorvelPlainButton {
                    objectName: "forget-selected-device"
                    visible: sheet.forgetId.length > 0
                    text: "Forget device"
                    onClicked: {
                        const id = sheet.forgetId
                        sheet.close()
                        if (root.model !== null) root.model.forgetDevice(id)
                    }
                }
            }
        }
    }

    Row {
        id: titleBar
        x: 12
        y: 12
        width: root.width - 24
        spacing: 8
        Item {
            objectName: "connectionsBack"
            width: 40
            height: 40
            Accessible.role: Accessible.Button
            Accessible.name: "Back"
            KorvelNavIcon {
                anchors.centerIn: parent
                width: 21
                height: 21
                name: "back"
                ink: KorvelTheme.onSurface
            }
            MouseArea { anchors.fill: parent; onClicked: root.finished(undefined) }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: titleBar.width - 48 - badgeLoader.width - 16
            text: root.model !== null ? root.model.title : ""
            elide: Text.ElideRight
            maximumLineCount: 1
            color: KorvelTheme.onSurface
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 22
            font.weight: Font.DemiBold
        }
        Loader {
            id: badgeLoader
            anchors.verticalCenter: parent.verticalCenter
            active: root.badge !== null && root.badge !== undefined
            sourceComponent: active ? root.badge : null
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.topMargin: titleBar.y + titleBar.height + 8
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            x: Math.max(20, (root.width - width) / 2)
            y: 12
            width: Math.min(640, root.width - 40)
            spacing: 12

            LiveProgressSettings { visible: root.model !== null && root.model.liveProgress; width: column.width }

            ConnectionStatusPanel {
                objectName: "connectionStatusPanel"
                visible: root.model !== null && root.model.hasPanel
                width: column.width
                model: visible ? root.model.panel : null
            }

            // With the panel the device controls sit in a section of their own.
            Rectangle {
                id: deviceManager
                objectName: "connection-device-manager"
                visible: root.model !== null && root.model.hasPanel
                width: column.width
                height: 52
                radius: 16
                color: KorvelTheme.surfaceContainerLow
                Line { x: 16; anchors.verticalCenter: parent.verticalCenter; text: "Connect or manage devices"; font.weight: Font.DemiBold }
                Text {
                    anchors.right: parent.right
                    anchors.rightMargin: 18
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.model !== null && root.model.expanded ? "\u25B4" : "\u25BE"
                    color: KorvelTheme.onSurfaceVariant
                    font.pixelSize: 16
                }
                TapHandler { onTapped: root.model.setExpanded(!root.model.expanded) }
            }

            Column {
                id: devices
                width: column.width
                spacing: 12
                visible: root.model !== null && (!root.model.hasPanel || root.model.expanded)

                Card {
                    objectName: "connect-nas-device"
                    visible: root.model !== null && root.model.showNasEntry
                    opacity: root.busy ? 0.5 : 1
                    Line { text: "NAS connection"; font.weight: Font.DemiBold }
                    Line { text: "Connect or manage your NAS"; color: KorvelTheme.onSurfaceVariant; font.pixelSize: 13 }
                    TapHandler { enabled: !root.busy; onTapped: root.model.openNas() }
                }

                Card {
                    visible: root.model !== null && root.model.desktop
                    Item {
                        width: parent.width
                        height: 44
                        Column {
                            anchors.left: parent.left
                            anchors.right: pairingInfo.left
                            anchors.verticalCenter: parent.verticalCenter
                            Line { text: "Allow device pairing"; font.weight: Font.DemiBold }
                            Line {
                                text: root.model !== null ? root.model.sharingSubtitle : ""
                                color: KorvelTheme.onSurfaceVariant
                                font.pixelSize: 13
                            }
                        }
                        RoundInfo {
                            id: pairingInfo
                            objectName: "sharing-info"
                            anchors.right: sharingSwitch.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            tip: "About device pairing"
                            onClicked: sheet.show("Device pairing", root.model.pairingSheet(), "")
                        }
                        Switch {
                            id: sharingSwitch
                            objectName: "sharingSwitch"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            checked: root.model !== null && root.model.sharingEnabled
                            enabled: root.model !== null && root.model.sharingSwitchEnabled
                            onToggled: root.model.setSharing(checked)
                        }
                    }
                }

                GroupTitle {
                    visible: root.model !== null && root.model.requests.length > 0
                    text: "Connection requests"
                }
                Repeater {
                    model: root.model !== null ? root.model.requests : []
                    Card {
                        id: requestCard
                        required property var modelData
                        Item {
                            width: parent.width
                            height: Math.max(44, requestText.implicitHeight)
                            Column {
                                id: requestText
                                anchors.left: parent.left
                                anchors.right: reviewButton.left
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                Line { width: parent.width; text: requestCard.modelData.name; maximumLineCount: 2; elide: Text.ElideRight; font.weight: Font.DemiBold }
                                Line { text: "Waiting for approval"; color: KorvelTheme.onSurfaceVariant; font.pixelSize: 13 }
                            }
                            KorvelPlainButton {
                                id: reviewButton
                                objectName: "review-" + requestCard.modelData.id
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                filled: true
                                text: "Review"
                                enabled: !root.busy
                                onClicked: root.model.review(requestCard.modelData.id)
                            }
                        }
                    }
                }

                GroupTitle { text: "Paired devices" }
                Line {
                    visible: root.model !== null && root.model.pairedDevices.length === 0
                    text: "No paired devices yet."
                    color: KorvelTheme.onSurfaceVariant
                }
                Repeater {
                    model: root.model !== null ? root.model.pairedDevices : []
                    Card {
                        id: deviceCard
                        required property var modelData
                        objectName: modelData.key
                        Item {
                            width: parent.width
                            height: 44
                            KorvelNavIcon {
                                id: phoneIcon
                                anchors.verticalCenter: parent.verticalCenter
                                width: 22
                                height: 22
                                name: root.model !== null && root.model.desktop ? "devices" : "laptop"
                                ink: KorvelTheme.primary
                            }
                            Column {
                                anchors.left: phoneIcon.right
                                anchors.leftMargin: 12
                                anchors.right: connectSaved.visible ? connectSaved.left : manage.left
                                anchors.verticalCenter: parent.verticalCenter
                                Line { width: parent.width; text: deviceCard.modelData.name; elide: Text.ElideRight; maximumLineCount: 1; font.weight: Font.DemiBold }
                                Line { text: deviceCard.modelData.status; color: KorvelTheme.onSurfaceVariant; font.pixelSize: 13 }
                            }
                            KorvelPlainButton {
                                id: connectSaved
                                objectName: deviceCard.modelData.connectKey ?? ""
                                visible: deviceCard.modelData.connect === true
                                anchors.right: manage.left
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                implicitHeight: 36
                                text: "Connect"
                                enabled: !root.busy
                                onClicked: root.model.connectSaved(deviceCard.modelData.id)
                            }
                            RoundInfo {
                                id: manage
                                objectName: deviceCard.modelData.manageKey
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                glyph: "\u22EF"
                                tip: deviceCard.modelData.tooltip
                                enabled: !root.busy
                                onClicked: {
                                    const details = root.model.deviceDetails(deviceCard.modelData.id)
                                    sheet.show(details.title, details.lines, deviceCard.modelData.id)
                                }
                            }
                        }
                    }
                }

                Item {
                    visible: root.model !== null && !root.model.desktop
                    width: column.width
                    height: 40
                    GroupTitle { anchors.verticalCenter: parent.verticalCenter; text: "Nearby computers" }
                    RoundInfo {
                        objectName: "scan-nearby-devices"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        glyph: "\u21BB"
                        tip: root.model !== null && root.model.scanning ? "Searching…" : "Search again"
                        enabled: root.model !== null && !root.model.scanning && !root.busy
                        onClicked: root.model.scan()
                    }
                }
                Repeater {
                    model: root.model !== null && !root.model.desktop ? root.model.nearbyRows : []
                    Card {
                        id: nearbyCard
                        required property var modelData
                        objectName: modelData.key
                        Item {
                            id: nearbyRow
                            // Narrow with large text: the button goes under the name.
                            readonly property bool stacked: width < 400
                            width: parent.width
                            height: stacked ? nearbyText.implicitHeight + nearbyButton.height + 8 : Math.max(44, nearbyText.implicitHeight)
                            Column {
                                id: nearbyText
                                anchors.left: parent.left
                                anchors.right: nearbyRow.stacked ? parent.right : nearbyButton.left
                                anchors.rightMargin: 8
                                Line { width: parent.width; text: nearbyCard.modelData.name; maximumLineCount: 2; elide: Text.ElideRight; font.weight: Font.DemiBold }
                                Line { text: nearbyCard.modelData.status; color: KorvelTheme.onSurfaceVariant; font.pixelSize: 13 }
                            }
                            KorvelPlainButton {
                                id: nearbyButton
                                anchors.right: parent.right
                                y: nearbyRow.stacked ? nearbyText.implicitHeight + 8 : (parent.height - height) / 2
                                text: nearbyCard.modelData.button
                                enabled: !root.busy
                                onClicked: root.model.pair(nearbyCard.modelData.id)
                            }
                        }
                    }
                }
                Line {
                    visible: root.model !== null && root.model.noNearby
                    text: "No nearby computers"
                    color: KorvelTheme.onSurfaceVariant
                }
                Card {
                    visible: root.model !== null && root.model.code.length > 0
                    Line { text: "Approve on the other computer"; font.weight: Font.Bold }
                    TextEdit {
                        text: "Pairing code: " + (root.model !== null ? root.model.code : "")
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        color: KorvelTheme.onSurface
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 26
                        font.weight: Font.Bold
                    }
                    TextEdit {
                        text: "Computer identity: " + (root.model !== null ? root.model.computerIdentity : "")
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        color: KorvelTheme.onSurface
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 15
                    }
                    Line { width: parent.width; text: "Compare both values before approving. Keep this screen open."; color: KorvelTheme.onSurfaceVariant }
                }

                Rectangle {
                    visible: root.model !== null && root.model.notice.length > 0
                    width: column.width
                    height: noticeRow.implicitHeight + 24
                    radius: 16
                    color: KorvelTheme.secondaryContainer
                    Item {
                        id: noticeRow
                        x: 16
                        y: 12
                        width: parent.width - 32
                        implicitHeight: Math.max(noticeText.implicitHeight, 40)
                        Line {
                            id: noticeText
                            objectName: "connectionNotice"
                            anchors.left: parent.left
                            anchors.right: detailsButton.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.model !== null ? root.model.notice : ""
                            maximumLineCount: 3
                            elide: Text.ElideRight
                        }
                        KorvelPlainButton {
                            id: detailsButton
                            objectName: "connection-message-details"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Connection details"
                            onClicked: sheet.show("Connection details", [root.model.details], "")
                        }
                    }
                }

                Rectangle {
                    id: advanced
                    objectName: "connection-advanced"
                    property bool open: false
                    width: column.width
                    height: 48
                    radius: 16
                    color: KorvelTheme.surfaceContainerLow
                    Line { x: 16; anchors.verticalCenter: parent.verticalCenter; text: "Advanced"; font.weight: Font.DemiBold }
                    Text {
                        anchors.right: parent.right
                        anchors.rightMargin: 18
                        anchors.verticalCenter: parent.verticalCenter
                        text: advanced.open ? "\u25B4" : "\u25BE"
                        color: KorvelTheme.onSurfaceVariant
                        font.pixelSize: 16
                    }
                    TapHandler { onTapped: advanced.open = !advanced.open }
                }
                Card {
                    visible: advanced.open && root.model !== null && !root.model.desktop
                    TextField {
                        objectName: "pairing-device-name"
                        width: parent.width
                        placeholderText: "Name this device"
                        maximumLength: 64
                        enabled: !root.busy
                        text: root.model !== null ? root.model.deviceNameText : ""
                        onTextEdited: root.model.deviceNameText = text
                    }
                    Line { text: "Shown when requesting a new connection."; color: KorvelTheme.onSurfaceVariant; font.pixelSize: 13 }
                }
                Card {
                    visible: advanced.open
                    opacity: root.busy ? 0.5 : 1
                    Line { text: "Manual connection settings"; font.weight: Font.DemiBold }
                    TapHandler { enabled: !root.busy; onTapped: root.model.manualConnection() }
                }
            }

            Item {
                width: column.width
                height: 44
                Line {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.model !== null ? root.model.version : ""
                    color: KorvelTheme.onSurfaceVariant
                    font.pixelSize: 13
                }
                RoundInfo {
                    objectName: "connection-help"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    glyph: "?"
                    tip: "Connection help"
                    onClicked: sheet.show("Connecting devices", root.model.helpSheet(), "")
                }
            }
        }
    }

    // While a scan runs, 8 s.
    Repeater {
        model: root.model !== null && root.model.scanning ? ["Looking for nearby korvels…"] : []
        delegate: FloatingKorvelNotice {
            id: scanNotice
            required property string modelData
            duration: 8000
            LoadingFeedback {
                width: parent !== null ? parent.width : 300
                label: scanNotice.modelData
            }
        }
    }
    // The floating busy notice of the running action, 8 s.
    Repeater {
        model: root.busy && root.model !== null ? [root.model.busyNotice] : []
        delegate: FloatingKorvelNotice {
            id: floating
            required property string modelData
            duration: 8000
            LoadingFeedback {
                objectName: "connectionBusyNotice"
                width: parent !== null ? parent.width : 300
                label: floating.modelData
            }
        }
    }
}
