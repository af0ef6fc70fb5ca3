import QtQuick
import Korvel

// The details under a project's card; `details` is its KorvelHomeProjectDetails.
Column {
    id: root
    property var details: null
    readonly property bool ready: details !== null
    spacing: 2

    component Line: Text {
        textFormat: Text.PlainText
        visible: text !== ""
        elide: Text.ElideRight
        color: KorvelTheme.onSurfaceVariant
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 12
    }
    // The compact form of the processing cards: 11 points, line height 1.3.
    Line {
        width: root.width
        objectName: root.ready && root.details.compact ? root.details.key : ""
        visible: root.ready && root.details.compact
        text: root.ready && root.details.compact ? root.details.compactText : ""
        wrapMode: Text.Wrap
        maximumLineCount: 2
        font.pixelSize: 11
        lineHeight: 1.3
    }
    Line {
        width: root.width
        text: root.ready && root.details.compact ? root.details.updatedText : ""
        font.pixelSize: 11
        lineHeight: 1.3
    }
    Line { width: root.width; text: root.ready && !root.details.compact ? root.details.dateLine : "" }
    Line { width: root.width; text: root.ready && !root.details.compact ? root.details.creationUnavailable : "" }
    Line { width: root.width; text: root.ready && !root.details.compact ? root.details.retentionLine : "" }
    Line { width: root.width; text: root.ready && !root.details.compact ? root.details.unavailablePhotos : "" }
    Line {
        width: root.width
        objectName: root.ready ? root.details.key : ""
        text: root.ready && !root.details.compact ? root.details.sizeLine : ""
    }
}
