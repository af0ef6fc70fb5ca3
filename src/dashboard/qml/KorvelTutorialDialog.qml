pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// The quick tour over its model (KorvelTutorialDialog): the brand row with "<n> of 3", the step's
// illustration, three progress bars, the heading and text, then "Skip", "Back" and the main
// button. 430 wide, scrolling when the window is short; a tap outside closes it without a choice.
Item {
    id: root
    property var model: null
    objectName: "tutorialDialog"
    readonly property bool ready: model !== null

    Rectangle { anchors.fill: parent; color: Qt.rgba(0.1, 0.07, 0.16, 0.36) }
    MouseArea {
        objectName: "tutorialOutside"
        anchors.fill: parent
        onClicked: if (root.ready) root.model.close()
    }

    Rectangle {
        id: panel
        anchors.centerIn: parent
        // The content is 430 wide, inside 24 on each side.
        width: Math.min(parent.width - 32, 478)
        height: Math.min(parent.height - 32, content.implicitHeight + 48)
        radius: 26
        color: "#FFFBF8"
        border.color: "#E8E2DA"
        // Taps on the dialog itself stay in it.
        MouseArea { anchors.fill: parent }

        Flickable {
            id: scroller
            anchors.fill: parent
            anchors.margins: 24
            contentWidth: width
            contentHeight: content.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: content
                width: scroller.width
                spacing: 16

                Row {
                    width: parent.width
                    spacing: 10
                    KorvelBrandMark {
                        size: 30
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 40 - stepPill.width - 10
                        text: root.ready ? root.model.title : ""
                        elide: Text.ElideRight
                        color: "#1C1B1F"
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 18
                        font.weight: Font.ExtraBold
                    }
                    KorvelStatusPill {
                        id: stepPill
                        objectName: "tutorialStep"
                        anchors.verticalCenter: parent.verticalCenter
                        tone: "primary"
                        compact: true
                        label: root.ready ? root.model.stepLabel : ""
                    }
                }

                // The step's picture on its tint.
                Rectangle {
                    width: parent.width
                    height: 168
                    radius: 20
                    color: root.ready ? root.model.tint : "#EEE8FD"
                    Canvas {
                        id: art
                        readonly property string kind: root.ready ? root.model.illustration : ""
                        anchors.centerIn: parent
                        width: 132
                        height: 112
                        onKindChanged: requestPaint()
                        onPaint: {
                            const ctx = getContext("2d")
                            ctx.reset()
                            ctx.lineJoin = "round"
                            ctx.lineCap = "round"
                            if (kind === "bag") {
                                ctx.fillStyle = "#6A45E8"
                                ctx.beginPath()
                                ctx.moveTo(30, 38); ctx.lineTo(102, 38); ctx.lineTo(110, 104); ctx.lineTo(22, 104)
                                ctx.closePath(); ctx.fill()
                                ctx.strokeStyle = "#4B2BC2"; ctx.lineWidth = 6
                                ctx.beginPath(); ctx.arc(66, 40, 20, Math.PI, 0); ctx.stroke()
                                ctx.fillStyle = "#FFFFFF"
                                ctx.beginPath(); ctx.arc(66, 70, 9, 0, Math.PI * 2); ctx.fill()
                            } else if (kind === "carousel") {
                                ctx.fillStyle = "#9BD3AE"
                                ctx.fillRect(4, 22, 30, 72); ctx.fillRect(98, 22, 30, 72)
                                ctx.fillStyle = "#2F8F57"
                                ctx.fillRect(36, 8, 60, 100)
                                ctx.fillStyle = "#FFFFFF"
                                ctx.beginPath(); ctx.arc(56, 36, 8, 0, Math.PI * 2); ctx.fill()
                                ctx.beginPath(); ctx.moveTo(40, 100); ctx.lineTo(62, 64); ctx.lineTo(76, 82)
                                ctx.lineTo(84, 72); ctx.lineTo(92, 100); ctx.closePath(); ctx.fill()
                            } else if (kind === "share") {
                                ctx.strokeStyle = "#D9733A"; ctx.lineWidth = 7
                                ctx.beginPath()
                                ctx.moveTo(40, 52); ctx.lineTo(40, 100); ctx.lineTo(92, 100); ctx.lineTo(92, 52)
                                ctx.stroke()
                                ctx.beginPath(); ctx.moveTo(66, 76); ctx.lineTo(66, 12); ctx.stroke()
                                ctx.beginPath(); ctx.moveTo(46, 32); ctx.lineTo(66, 12); ctx.lineTo(86, 32); ctx.stroke()
                            }
                        }
                    }
                }

                // Bars up to and including the current step are filled.
                Row {
                    width: parent.width
                    spacing: 6
                    Repeater {
                        model: 3
                        delegate: Rectangle {
                            required property int index
                            width: (content.width - 12) / 3
                            height: 5
                            radius: 2.5
                            color: root.ready && index <= root.model.step ? KorvelTheme.primary : "#E4E0F0"
                        }
                    }
                }

                Text {
                    textFormat: Text.PlainText
                    objectName: "tutorialHeading"
                    width: parent.width
                    text: root.ready ? root.model.heading : ""
                    wrapMode: Text.Wrap
                    color: "#1C1B1F"
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 22
                    font.weight: Font.Bold
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: root.ready ? root.model.body : ""
                    wrapMode: Text.Wrap
                    lineHeight: 1.25
                    color: "#4A4458"
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 15
                }

                Row {
                    width: parent.width
                    spacing: 8
                    KorvelDashboardButton {
                        id: skip
                        objectName: "tutorialSkip"
                        outlined: false
                        text: "Skip"
                        onClicked: root.model.skip()
                    }
                    Item {
                        width: parent.width - skip.width - (back.visible ? back.width + 8 : 0) - main.width - 16
                        height: 1
                    }
                    KorvelDashboardButton {
                        id: back
                        objectName: "tutorialBack"
                        visible: root.ready && root.model.showBack
                        text: "Back"
                        onClicked: root.model.back()
                    }
                    KorvelDashboardButton {
                        id: main
                        objectName: "tutorialNext"
                        filled: true
                        text: root.ready ? root.model.mainLabel : ""
                        onClicked: root.model.next()
                    }
                }
            }
        }
    }
}
