import QtQuick
import QtQuick.Controls
import Korvel

// An expandable section of a creation page: icon, semi-bold title and small subtitle over one
// child. Its open state lives in the page's storage under "creation-section-" + id; `expanded`
// opens it on the first build, and turning true later opens it once.
Column {
    id: root
    property string sectionId: ""
    property string title: ""
    property string subtitle: ""
    // The leading icon: any item, shown 21 wide; else the line icon of that name.
    property Component icon: null
    property string iconName: ""
    property bool expanded: false
    property KorvelPageStorage storage: null
    default property alias content: body.data
    readonly property bool open: section.open


    CreationSectionView {
        id: section
        storage: root.storage
        sectionId: root.sectionId
        expanded: root.expanded
    }

    Item {
        id: header
        objectName: "creationSectionHeader"
        width: root.width
        height: Math.max(56, texts.implicitHeight + 20)
        Accessible.role: Accessible.Button
        Accessible.name: root.title
        Accessible.onPressAction: section.setOpen(!section.open)

        Loader {
            id: iconHolder
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 21
            height: 21
            sourceComponent: root.icon
        }
        KorvelNavIcon {
            anchors.fill: iconHolder
            visible: root.icon === null && root.iconName.length > 0
            name: root.iconName
            ink: KorvelTheme.primary
        }
        Column {
            id: texts
            anchors.left: iconHolder.right
            anchors.leftMargin: 16
            anchors.right: chevron.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: root.title
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: KorvelTheme.onSurface
                elide: Text.ElideRight
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                visible: root.subtitle.length > 0
                text: root.subtitle
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 12
                color: KorvelTheme.onSurfaceVariant
                wrapMode: Text.Wrap
            }
        }
        Text {
            id: chevron
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "\u203a"
            rotation: section.open ? 270 : 90
            font.pixelSize: 22
            color: KorvelTheme.onSurfaceVariant
            Behavior on rotation { NumberAnimation { duration: 200 } }
        }
        activeFocusOnTab: true
        Keys.onReturnPressed: section.setOpen(!section.open)
        Keys.onEnterPressed: section.setOpen(!section.open)
        Keys.onSpacePressed: section.setOpen(!section.open)
        TapHandler { onTapped: section.setOpen(!section.open) }
    }

    // Closed, the child stays built and keeps its state; it is only hidden.
    Item {
        width: root.width
        height: section.open ? body.childrenRect.height + 16 : 0
        visible: section.open
        clip: true
        Item {
            id: body
            objectName: "creationSectionBody"
            x: 16
            width: parent.width - 32
            height: childrenRect.height
        }
    }
}
