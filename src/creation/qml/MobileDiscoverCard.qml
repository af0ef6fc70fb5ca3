import QtQuick
import QtQuick.Controls
import Korvel

// One result card: the picture with its shop badge and check, the price, the title, the seller
// with the overview button, the rating pill and the select button.
KorvelCard {
    id: root
    property var card: ({})
    property string photoScope: ""
    property bool selectable: true
    readonly property bool chosen: root.card.selected === true
    signal chosenNow()
    signal overview()
    spacing: 12
    radius: 18
    borderWidth: chosen ? 1.8 : 1
    borderColor: chosen ? KorvelTheme.primary : "#E8E2DA"
    tappable: selectable
    onTapped: root.chosenNow()
    implicitHeight: column.implicitHeight + 24
    Accessible.role: Accessible.Button
    Accessible.name: root.card.title || ""
    Accessible.checked: chosen

    Column {
        id: column
        width: parent.width
        spacing: 8
        Rectangle {
            width: parent.width
            height: width
            radius: 12
            color: "#F5F2EE"
            clip: true
            KorvelPhotoView {
                anchors.fill: parent
                scope: root.photoScope
                path: root.card.thumbnail || ""
            }
            Rectangle {
                x: 8
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 8
                width: badge.implicitWidth + 16
                height: 22
                radius: 11
                color: "#1E1B18"
                Text { id: badge; anchors.centerIn: parent; text: "TikTok Shop"; color: "white"; font.family: KorvelTheme.fontFamily; font.pixelSize: 11; font.weight: Font.DemiBold }
            }
            Rectangle {
                visible: root.chosen
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 8
                width: 26; height: 26; radius: 13
                color: KorvelTheme.primary
                Text { anchors.centerIn: parent; text: "\u2713"; color: "white"; font.pixelSize: 14; font.weight: Font.Bold }
            }
        }
        Text {
            textFormat: Text.PlainText
            visible: text.length > 0
            width: parent.width
            text: root.card.price || ""
            elide: Text.ElideRight
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 20
            font.weight: Font.Bold
            color: root.chosen ? KorvelTheme.primary : KorvelTheme.onSurface
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: root.card.title || ""
            wrapMode: Text.WordWrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: KorvelTheme.onSurface
        }
        Item {
            width: parent.width
            height: Math.max(seller.implicitHeight, info.height)
            Text {
                id: seller
                textFormat: Text.PlainText
                width: parent.width - info.width - 6
                anchors.verticalCenter: parent.verticalCenter
                text: root.card.seller || ""
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 12
                color: KorvelTheme.onSurfaceVariant
            }
            ToolButton {
                id: info
                objectName: "overview-" + root.card.key
                anchors.right: parent.right
                width: 32; height: 32
                contentItem: Item {
                    Rectangle {
                        anchors.centerIn: parent
                        width: 20; height: 20; radius: 10
                        color: "transparent"
                        border.color: KorvelTheme.onSurfaceVariant
                        border.width: 1.4
                        Text { anchors.centerIn: parent; text: "i"; font.family: KorvelTheme.fontFamily; font.pixelSize: 12; font.weight: Font.Bold; color: KorvelTheme.onSurfaceVariant }
                    }
                }
                ToolTip.text: "Product overview"
                onClicked: root.overview()
            }
        }
        KorvelStatusPill {
            visible: (root.card.rating || "").length > 0
            tone: "warning"
            compact: true
            label: "\u2605 " + (root.card.rating || "")
        }
        Button {
            objectName: "select-" + root.card.key
            width: parent.width
            enabled: root.selectable
            highlighted: root.chosen
            flat: !root.chosen
            text: root.chosen ? "Selected" : "Select"
            onClicked: root.chosenNow()
        }
    }
}
