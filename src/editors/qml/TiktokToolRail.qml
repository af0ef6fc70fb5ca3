pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// The TikTok-style editor's tools, at the bottom of the space given, in a scroll view that
// starts at the bottom.
Item {
    id: root
    property TiktokOverlayEditorView editor: null

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: Math.max(tools.height, height)
        contentY: Math.max(0, contentHeight - height)
        clip: true
        Column {
            id: tools
            width: scroller.width
            y: scroller.contentHeight - height
            spacing: 6
            Repeater {
                model: root.editor !== null ? root.editor.tools : []
                delegate: Item {
                    id: tool
                    required property var modelData
                    readonly property bool usable: modelData.enabled && root.editor !== null && !root.editor.busy
                    objectName: modelData.key
                    width: tools.width
                    height: 46
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.label
                    Column {
                        anchors.centerIn: parent
                        Text {
                            textFormat: Text.PlainText
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: ({ "Text": "Aa", "Arrow": "↗", "Undo": "↶", "Redo": "↷", "Guides": "▦",
                                     "Preview": "◉", "Edit": "✎" })[tool.modelData.label]
                            font.pixelSize: 22
                            color: tool.modelData.active ? "#FE2C55" : tool.modelData.enabled ? "white" : "#3DFFFFFF"
                            style: Text.Outline
                            styleColor: "#40000000"
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: tool.modelData.label
                            font.pixelSize: 10
                            font.bold: true
                            color: tool.modelData.active ? "#FE2C55" : tool.modelData.enabled ? "white" : "#3DFFFFFF"
                        }
                    }
                    TapHandler {
                        enabled: tool.usable
                        onTapped: root.editor.runTool(tool.modelData.label)
                    }
                }
            }
        }
    }
}
