pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// One Inbox row: the avatar with its badge, name, variant and summary, the activity's photo, the
// time, the count of updates, the history toggle and, when expanded, the latest five updates.
// `values` is the row's values from the Inbox's row model (a KorvelInboxShownRow), read as typed
// values; a cell handed another row only takes the other's values.
KorvelCard {
    id: root
    property var inbox: null
    property var values: null
    property string scope: ""
    readonly property bool usable: inbox !== null && inbox.enabled
    // The values go once the row changes or goes; a cell let go of may still read them, as null.
    objectName: values?.key ?? ""
    spacing: 12
    radius: 20
    tappable: usable
    onTapped: root.inbox.openGroup(root.values?.groupKey)
    Accessible.role: Accessible.Button
    Accessible.name: (values?.name ?? "") + ", " + (values?.title ?? "")

    // The page's build queue: until the row's turn its card is an outline `placeholderHeight` tall,
    // so a page of rows opens at once and fills in a few rows a turn. A cell handed another row
    // keeps what it made.
    property KorvelBuildQueue builds: null
    property real placeholderHeight: 110
    property Item made: null

    Item {
        id: bodyPart
        property bool active: false
        width: root.width - 24
        height: root.made !== null ? root.made.implicitHeight : root.placeholderHeight - 2 * root.verticalSpacing
        Component.onCompleted: {
            if (root.builds !== null) root.builds.enqueue(bodyPart)
            else active = true
        }
        // A Repeater of one, as a Loader cannot make a bound component here.
        Repeater {
            model: bodyPart.active ? 1 : 0
            onItemAdded: (index, item) => root.made = item
            delegate: Column {
                id: body
                width: bodyPart.width
                spacing: 8
                Row {
                    width: parent.width
                    spacing: 11
                    // The avatar: the leading image in a circle, the badge at its bottom right.
                    Item {
                        width: 44
                        height: 44
                        KorvelInboxLeading {
                            anchors.fill: parent
                            icon: root.values?.leadingIcon ?? ""
                            projectId: root.values?.leadingProjectId ?? ""
                            slide: root.values?.leadingSlide ?? ""
                            scope: root.scope
                            circle: true
                        }
                        Rectangle {
                            x: 44 - 15
                            y: 44 - 15
                            width: 18
                            height: 18
                            radius: 9
                            color: root.values?.badgeColour ?? "#FFB6DCF3"
                            border.color: "white"
                            border.width: 1.5
                            KorvelInboxIcon {
                                anchors.centerIn: parent
                                width: 12
                                height: 12
                                name: root.values?.badgeIcon ?? ""
                                ink: "#382E38"
                            }
                        }
                    }
                    Column {
                        width: parent.width - 44 - 11 - (thumb.visible ? 34 + 11 : 0) - right.width - 11
                        spacing: 2
                        Row {
                            width: parent.width
                            spacing: 6
                            Text {
                                id: nameText
                                textFormat: Text.PlainText
                                width: Math.min(implicitWidth, parent.width - (dot.visible ? 12 : 0))
                                text: root.values?.name ?? ""
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                color: KorvelTheme.onSurface
                                font.family: KorvelTheme.fontFamily
                                font.pixelSize: 14
                                font.weight: Font.Bold
                            }
                            Rectangle {
                                id: dot
                                visible: (root.values?.unread ?? 0) > 0
                                anchors.verticalCenter: nameText.verticalCenter
                                width: 6
                                height: 6
                                radius: 3
                                color: "#6A45E8"
                                Accessible.name: root.values?.unreadLabel ?? ""
                            }
                        }
                        Text {
                            textFormat: Text.PlainText
                            visible: text !== ""
                            width: parent.width
                            text: root.values?.variant ?? ""
                            elide: Text.ElideRight
                            color: KorvelTheme.onSurfaceVariant
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 11
                        }
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            text: root.values?.title ?? ""
                            wrapMode: Text.Wrap
                            color: root.values?.attention ? "#9B3F39" : KorvelTheme.onSurfaceVariant
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 13
                            font.weight: root.values?.attention ? Font.DemiBold : Font.Medium
                        }
                    }
                    Rectangle {
                        id: thumb
                        visible: (root.values?.thumbnailSlide ?? "") !== ""
                        width: 34
                        height: 44
                        radius: 5
                        clip: true
                        color: "#EEE8F0"
                        SlideThumbnail {
                            anchors.fill: parent
                            visible: thumb.visible
                            scope: root.scope
                            projectId: root.values?.thumbnailProjectId ?? ""
                            slide: root.values?.thumbnailSlide ?? ""
                            thumbnailWidth: 192
                            grid: true
                            decodesInFrame: false
                        }
                    }
                    Column {
                        id: right
                        width: Math.max(timeText.implicitWidth, updatesText.implicitWidth, 32)
                        spacing: 2
                        Text {
                            id: timeText
                            textFormat: Text.PlainText
                            anchors.right: parent.right
                            text: root.values?.time ?? ""
                            color: KorvelTheme.onSurfaceVariant
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 11
                        }
                        Text {
                            id: updatesText
                            textFormat: Text.PlainText
                            anchors.right: parent.right
                            visible: text !== ""
                            text: root.values?.updates ?? ""
                            color: KorvelTheme.onSurfaceVariant
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 10
                        }
                        Rectangle {
                            objectName: "inbox-toggle-" + (root.values?.groupKey ?? "")
                            anchors.right: parent.right
                            width: 32
                            height: 32
                            radius: 16
                            color: toggleTap.pressed ? "#EEE8F0" : "transparent"
                            Accessible.role: Accessible.Button
                            Accessible.name: root.values?.toggleTip ?? ""
                            KorvelInboxIcon {
                                anchors.centerIn: parent
                                width: 18
                                height: 18
                                name: root.values?.expanded ? "expand_less" : "expand_more"
                                ink: KorvelTheme.onSurfaceVariant
                            }
                            // Takes the press, so the row's own tap (open the history) does not follow it.
                            MouseArea {
                                id: toggleTap
                                anchors.fill: parent
                                enabled: root.usable
                                onClicked: root.inbox.toggle(root.values?.groupKey)
                            }
                        }
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    visible: text !== ""
                    x: 55
                    width: parent.width - 55
                    text: root.values?.detail ?? ""
                    wrapMode: Text.Wrap
                    maximumLineCount: root.values?.attention ? 100 : 2
                    elide: Text.ElideRight
                    color: KorvelTheme.onSurfaceVariant
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 12
                }
                // The inline history, made for the expanded row only.
                Repeater {
                    model: root.values?.expanded === true ? 1 : 0
                    delegate: Column {
                        x: 55
                        width: body.width - 55
                        spacing: 6
                        Rectangle { width: parent.width; height: 1; color: "#E8E2DA" }
                        Repeater {
                            model: root.values?.historyTitles ?? []
                            delegate: Row {
                                id: update
                                required property string modelData
                                required property int index
                                spacing: 10
                                Text {
                                    textFormat: Text.PlainText
                                    width: 44
                                    text: (root.values?.historyTimes ?? [])[update.index] ?? ""
                                    color: KorvelTheme.onSurfaceVariant
                                    font.family: KorvelTheme.fontFamily
                                    font.pixelSize: 12
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    text: update.modelData
                                    color: KorvelTheme.onSurface
                                    font.family: KorvelTheme.fontFamily
                                    font.pixelSize: 13
                                }
                            }
                        }
                        Text {
                            objectName: "inbox-full-history-" + (root.values?.groupKey ?? "")
                            textFormat: Text.PlainText
                            text: "Full history"
                            color: root.usable ? "#6A45E8" : KorvelTheme.onSurfaceVariant
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            Accessible.role: Accessible.Button
                            Accessible.name: text
                            TapHandler {
                                enabled: root.usable
                                onTapped: root.inbox.openGroup(root.values?.groupKey)
                            }
                        }
                    }
                }
            }
        }
    }
}
