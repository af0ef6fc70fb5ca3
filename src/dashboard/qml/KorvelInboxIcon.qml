pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// The Inbox's icons by the names its state gives, drawn with the navigation's and the notices'
// line icons. Only the one drawing the name is made: each is a canvas its script paints.
Item {
    id: root
    property string name: ""
    property color ink: "#382E38"
    implicitWidth: 20
    implicitHeight: 20
    readonly property string navName: {
        switch (name) {
        case "photo_library_outlined": return "image"
        case "done_all_rounded": return "check_circle"
        case "near_me_outlined":
        case "draw_outlined": return "text_fields"
        case "edit_note_rounded":
        case "notes_rounded": return "receipt"
        case "file_download_outlined":
        case "download_done_rounded": return "download_done"
        case "layers_outlined": return "queue"
        case "view_carousel_outlined": return "carousel"
        case "hourglass_top_rounded":
        case "hourglass_empty_rounded": return "refresh"
        case "inbox_outlined":
        case "mark_email_read_outlined": return "inbox"
        case "playlist_add_check_rounded": return "check_circle"
        case "tune_rounded": return "tune"
        case "chevron_right":
        case "arrow_forward_rounded": return "chevron_right"
        }
        return ""
    }
    readonly property string glyphName: {
        switch (name) {
        case "warning_amber_rounded": return "warning"
        case "error_outline_rounded": return "error_outline"
        case "expand_more":
        case "expand_less": return "expand_more"
        case "close_rounded": return "close"
        }
        return ""
    }
    // One or none of each, made only for a name it draws.
    Repeater {
        model: root.navName !== "" ? 1 : 0
        delegate: KorvelNavIcon {
            width: root.width
            height: root.height
            name: root.navName
            ink: root.ink
        }
    }
    Repeater {
        model: root.glyphName !== "" ? 1 : 0
        delegate: KorvelGlyph {
            width: root.width
            height: root.height
            name: root.glyphName
            rotation: root.name === "expand_less" ? 180 : 0
            ink: root.ink
        }
    }
}
