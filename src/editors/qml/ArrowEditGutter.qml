import QtQuick
import QtQuick.Controls
import Korvel

// The bar below the photo for fine arrow work: choose which point (or the whole arrow) to move,
// then drag the pad; the pad moves the point as far as the pointer moves.
Rectangle {
    id: root

    // "start", "curve", "end" or "arrow".
    property string selectedKey: "end"
    // Controls are off when false; the end of a pad drag is always reported.
    property bool editable: true
    property bool dark: false

    signal chooseKey(string key)
    signal dragStarted()
    signal dragMoved(real dx, real dy)
    signal dragEnded()

    readonly property color ink: root.dark ? KorvelTheme.gutterInkDark : KorvelTheme.gutterInkLight

    implicitWidth: 360
    height: 56
    color: root.dark ? KorvelTheme.gutterDark : KorvelTheme.gutterLight

    Flickable {
        KorvelScrollActivity.notifies: true
        anchors.left: parent.left
        anchors.right: pad.left
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 4
        height: 48
        contentWidth: keys.width
        flickableDirection: Flickable.HorizontalFlick
        clip: true

        Row {
            id: keys
            KeyButton {
                key: "start"
                label: "Start"
                chosen: root.selectedKey === "start"
                editable: root.editable
                ink: root.ink
                onPicked: root.chooseKey("start")
            }
            KeyButton {
                key: "curve"
                label: "Curve"
                chosen: root.selectedKey === "curve"
                editable: root.editable
                ink: root.ink
                onPicked: root.chooseKey("curve")
            }
            KeyButton {
                key: "end"
                label: "End"
                chosen: root.selectedKey === "end"
                editable: root.editable
                ink: root.ink
                onPicked: root.chooseKey("end")
            }
            KeyButton {
                key: "arrow"
                label: "Move"
                chosen: root.selectedKey === "arrow"
                editable: root.editable
                ink: root.ink
                onPicked: root.chooseKey("arrow")
            }
        }
    }

    // One choice of the row; it reads the bar's state through its own properties.
    component KeyButton: Rectangle {
        id: choice
        property string key
        property string label
        property bool chosen: false
        property bool editable: true
        property color ink: "black"
        signal picked()
        width: Math.max(52, caption.implicitWidth + 20)
        height: 48
        radius: 8
        color: choice.chosen ? KorvelTheme.gutterSelected : "transparent"
        opacity: choice.editable ? 1 : 0.4

        Accessible.role: Accessible.Button
        Accessible.name: choice.label
        Accessible.selected: choice.chosen

        Text {
            id: caption
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: choice.label
            color: choice.ink
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 14
            font.weight: choice.chosen ? Font.Bold : Font.Normal
        }
        MouseArea {
            anchors.fill: parent
            enabled: choice.editable
            onClicked: choice.picked()
        }
    }

    Item {
        id: pad
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.rightMargin: 4
        width: 64
        height: 48

        readonly property string tip: "Drag selected arrow " + (root.selectedKey === "arrow" ? "as a whole" : root.selectedKey)
        Accessible.role: Accessible.Button
        Accessible.name: pad.tip

        // A four-way move sign.
        Canvas {
            id: sign
            anchors.centerIn: parent
            width: 28
            height: 28
            opacity: root.editable ? 1 : 0.4
            onPaint: {
                const c = getContext("2d");
                c.reset();
                c.strokeStyle = root.ink;
                c.fillStyle = root.ink;
                c.lineWidth = 2;
                c.beginPath();
                c.moveTo(14, 4); c.lineTo(14, 24);
                c.moveTo(4, 14); c.lineTo(24, 14);
                c.stroke();
                const heads = [[14, 0, 10, 5, 18, 5], [14, 28, 10, 23, 18, 23], [0, 14, 5, 10, 5, 18], [28, 14, 23, 10, 23, 18]];
                for (const h of heads) {
                    c.beginPath();
                    c.moveTo(h[0], h[1]); c.lineTo(h[2], h[3]); c.lineTo(h[4], h[5]);
                    c.closePath();
                    c.fill();
                }
            }
        }

        MouseArea {
            id: padArea
            anchors.fill: parent
            hoverEnabled: true
            preventStealing: true
            property point last: Qt.point(0, 0)
            property bool dragging: false
            onPressed: function(mouse) {
                padArea.last = Qt.point(mouse.x, mouse.y);
                padArea.dragging = false;
            }
            onPositionChanged: function(mouse) {
                if (!padArea.pressed)
                    return;
                if (!padArea.dragging) {
                    if (!root.editable)
                        return;
                    padArea.dragging = true;
                    root.dragStarted();
                }
                if (root.editable)
                    root.dragMoved(mouse.x - padArea.last.x, mouse.y - padArea.last.y);
                padArea.last = Qt.point(mouse.x, mouse.y);
            }
            onReleased: root.dragEnded()
            onCanceled: root.dragEnded()
            // Hidden while pressed: an open tip must not take the drag.
            ToolTip.visible: padArea.containsMouse && !padArea.pressed
            ToolTip.delay: 500
            ToolTip.text: pad.tip
        }
    }
}
