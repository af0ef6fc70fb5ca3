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
            modelSheet.answered = false
            modelSheet.show()
        }
    }

    KorvelApprovalSheetRoute {
        id: engineSheet
        objectName: "overlayEngineSheet"
        routeName: "overlay-engine"
        dismissible: true
        sheet: Component { KorvelOverlayChoiceSheet {} }
        onPopped: (result, hasResult) => root.settings.engineSheetClosed(hasResult ? result : undefined)
    }
    KorvelApprovalSheetRoute {
        id: modelSheet
        objectName: "overlayModelSheet"
        routeName: "overlay-model"
        dismissible: true
        sheet: Component { KorvelOverlayChoiceSheet { modelChoice: true } }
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
