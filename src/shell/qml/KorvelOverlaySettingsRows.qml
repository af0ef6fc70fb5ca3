import QtQuick
import Korvel

// The profile's two Text & Arrows rows, engine first, each opening its choice sheet on the common
// sheet route. What they show and the checks before a write are the state's.
Column {
    id: root
    // A KorvelOverlaySettingsState; none draws nothing.
    property var settings: null
    readonly property bool ready: root.settings !== null
    width: parent !== null ? parent.width : 0

    KorvelSettingsRow {
        objectName: "overlayEngineRow"
        visible: root.ready
        iconText: "\u2197"
        title: root.ready ? root.settings.engineTitle : ""
        subtitle: root.ready ? root.settings.engineSubtitle : ""
        tapAction: function() {
            root.settings.openEngineSheet()
            engineSheet.opened = true
            engineSheet.answered = false
            engineSheet.show()
        }
    }
    KorvelSettingsRow {
        objectName: "overlayModelRow"
        visible: root.ready
        iconText: "\u2726"
        title: root.ready ? root.settings.modelTitle : ""
        subtitle: root.ready ? root.settings.modelSubtitle : ""
        tapAction: function() {
            root.settings.openModelSheet()
            modelSheet.opened = true
            modelSheet.answered = false
            modelSheet.show()
        }
    }

    // Each sheet is made as it first opens: made with the rows, the two sheets took most of the
    // turn that made them, ahead on the Profile page, for sheets seldom opened.
    Component { id: engineSheetContent; KorvelOverlayChoiceSheet {} }
    Component { id: modelSheetContent; KorvelOverlayChoiceSheet { modelChoice: true } }
    KorvelApprovalSheetRoute {
        id: engineSheet
        property bool opened: false
        objectName: "overlayEngineSheet"
        routeName: "overlay-engine"
        dismissible: true
        sheet: opened ? engineSheetContent : null
        onPopped: (result, hasResult) => root.settings.engineSheetClosed(hasResult ? result : undefined)
    }
    KorvelApprovalSheetRoute {
        id: modelSheet
        property bool opened: false
        objectName: "overlayModelSheet"
        routeName: "overlay-model"
        dismissible: true
        sheet: opened ? modelSheetContent : null
        onPopped: (result, hasResult) => root.settings.modelSheetClosed(hasResult ? result : undefined)
    }

    // The sheets read the rows' state once loaded.
    Binding {
        target: engineSheet.content
        property: "settings"
        value: root.settings
        when: engineSheet.content !== null
    }
    Binding {
        target: modelSheet.content
        property: "settings"
        value: root.settings
        when: modelSheet.content !== null
    }
}
