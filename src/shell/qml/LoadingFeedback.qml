import QtQuick
import Korvel

// One status line with a spinner; from 5 s a second line counts the seconds, from 30 s it also
// reassures. A new label starts the count again. Assistive technology hears the label only.
Item {
    id: root
    property string label: ""
    implicitWidth: 300
    implicitHeight: Math.max(24, texts.height)
    Accessible.role: Accessible.StaticText
    Accessible.name: root.label

    KorvelLoadingState {
        id: feedback
        label: root.label
    }

    Rectangle {
        id: circle
        width: 24
        height: 24
        radius: 12
        color: KorvelTheme.primaryContainer
        LoadingSpinner {
            anchors.centerIn: parent
            width: 14
            height: 14
            stroke: 2
        }
    }
    Column {
        id: texts
        x: circle.width + 10
        width: Math.max(0, root.width - x)
        spacing: 2
        Text {
            textFormat: Text.PlainText
            objectName: "loadingLabel"
            width: parent.width
            text: root.label
            color: KorvelTheme.onSurface
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 14
            font.weight: Font.Bold
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 3
            topPadding: 3
        }
        Text {
            textFormat: Text.PlainText
            objectName: "loadingElapsed"
            visible: text.length > 0
            width: parent.width
            text: feedback.elapsedLine
            color: KorvelTheme.onSurfaceVariant
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 12
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }
    }
}
