pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// The search panel: the route bar, the search field with its submit button, and the shop line.
// Every edit and press goes back through the page model.
CreationSurface {
    id: root
    property DesktopDiscoverPageModel model: null
    property real textScale: 1.0
    readonly property var panel: root.model ? root.model.panel : ({})
    readonly property bool busy: root.model !== null && root.model.busy
    readonly property bool wide: root.model !== null && root.model.panelWide(root.width, root.textScale)

    Column {
        width: parent.width
        spacing: 14

        ControlExplanation {
            reason: root.panel.routeReason || ""
            accessibleName: "Discovery route"
            Row {
                objectName: "routeBar"
                width: Math.min(540, root.width - 36)
                enabled: !root.busy
                Repeater {
                    model: ["Search", "Product link", "Store"]
                    delegate: Rectangle {
                        id: routeButton
                        required property string modelData
                        readonly property bool current: root.model !== null && root.model.route === modelData
                        objectName: "route-" + modelData
                        width: parent.width / 3
                        height: 40
                        radius: 12
                        color: current ? KorvelTheme.primary : "#F3EDE9"
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData
                        Accessible.checked: current
                        Text {
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: routeButton.modelData
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: routeButton.current ? "white" : KorvelTheme.onSurface
                        }
                        activeFocusOnTab: true
                        Keys.onReturnPressed: if (root.model) root.model.setRoute(routeButton.modelData)
                        Keys.onEnterPressed: if (root.model) root.model.setRoute(routeButton.modelData)
                        Keys.onSpacePressed: if (root.model) root.model.setRoute(routeButton.modelData)
                        TapHandler { onTapped: if (root.model) root.model.setRoute(routeButton.modelData) }
                    }
                }
            }
        }

        Grid {
            width: parent.width
            columns: root.wide ? 2 : 1
            columnSpacing: 14
            rowSpacing: 12
            ControlExplanation {
                reason: root.panel.fieldReason || ""
                accessibleName: "Product search"
                TextField {
                    id: field
                    objectName: "searchField"
                    width: root.wide ? root.width - 36 - 14 - submit.width : root.width - 36
                    height: 44
                    enabled: !root.busy
                    leftPadding: 36
                    rightPadding: 36
                    text: root.model ? root.model.searchText : ""
                    placeholderText: root.panel.hint || ""
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 14
                    onTextEdited: if (root.model) root.model.setText(text)
                    onAccepted: if (root.model) root.model.submit()
                    Text {
                        textFormat: Text.PlainText
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.panel.leadingIcon === "link" ? "\u2197" : "\u2315"
                        font.pixelSize: 15
                        color: KorvelTheme.onSurfaceVariant
                    }
                    ToolButton {
                        objectName: "clearSearch"
                        visible: field.text.length > 0
                        enabled: !root.busy
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\u2715"
                        ToolTip.text: "Clear search"
                        onClicked: if (root.model) root.model.setText("")
                    }
                }
            }
            ControlExplanation {
                reason: root.panel.submitReason || ""
                accessibleName: submit.text
                Button {
                    id: submit
                    objectName: "submitSearch"
                    width: root.wide ? Math.max(170, implicitWidth) : root.width - 36
                    height: 44
                    enabled: root.panel.submitEnabled === true
                    highlighted: true
                    text: (root.busy ? "" : (root.panel.submitIcon === "forward" ? "" : "\u2315  "))
                          + (root.panel.submitLabel || "") + (!root.busy && root.panel.submitIcon === "forward" ? "  \u2192" : "")
                    onClicked: if (root.model) root.model.submit()
                }
            }
        }

        Row {
            spacing: 6
            Item {
                anchors.verticalCenter: parent.verticalCenter
                width: 12; height: 13
                Rectangle { y: 4; width: 12; height: 9; radius: 2; color: KorvelTheme.onSurfaceVariant }
                Rectangle { x: 3; width: 6; height: 7; radius: 3; color: "transparent"; border.width: 1.4; border.color: KorvelTheme.onSurfaceVariant }
            }
            Text {
                text: "TikTok Shop products"
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 12
                color: KorvelTheme.onSurfaceVariant
            }
        }
    }
}
