import QtQuick
import Korvel

// The Inbox's icons by the names its state gives, drawn with the navigation's and the notices'
// line icons.
Item {
    id: root
    property string name: ""
    property color ink: "#382E38"
    implicitWidth: 20
    implicitHeight: 20
    readonly property var navNames: ({
        "photo_library_outlined": "image",
        "done_all_rounded": "check_circle",
        "near_me_outlined": "text_fields",
        "draw_outlined": "text_fields",
        "edit_note_rounded": "receipt",
        "notes_rounded": "receipt",
        "file_download_outlined": "download_done",
        "download_done_rounded": "download_done",
        "layers_outlined": "queue",
        "view_carousel_outlined": "carousel",
        "hourglass_top_rounded": "refresh",
        "hourglass_empty_rounded": "refresh",
        "inbox_outlined": "inbox",
        "mark_email_read_outlined": "inbox",
        "playlist_add_check_rounded": "check_circle",
        "tune_rounded": "tune",
        "chevron_right": "chevron_right",
        "arrow_forward_rounded": "chevron_right"
    })
    readonly property var glyphNames: ({
        "warning_amber_rounded": "warning",
        "error_outline_rounded": "error_outline",
        "expand_more": "expand_more",
        "close_rounded": "close"
    })
    KorvelNavIcon {
        visible: root.navNames[root.name] !== undefined
        anchors.fill: parent
        name: visible ? root.navNames[root.name] : ""
        ink: root.ink
    }
    KorvelGlyph {
        visible: root.glyphNames[root.name] !== undefined || root.name === "expand_less"
        anchors.fill: parent
        name: root.name === "expand_less" ? "expand_more" : (visible ? root.glyphNames[root.name] : "")
        rotation: root.name === "expand_less" ? 180 : 0
        ink: root.ink
    }
}
