// qmllint disable unqualified
import QtQuick
import Korvel

// The application shell of an admitted session: the start-up overlay's host around the route
// stack, the scroll-activity recorder, and the navigation host that lays the side rail or the
// floating bar around the stack; the toast's top layer stands above every route and popup.
Rectangle {
    id: root
    property var gate: null
    // Set (without a gate) for a home built without an account session.
    property bool withoutAccount: false
    readonly property var host: shell.navigationHost
    readonly property var navigation: shell.navigation
    readonly property bool reducedMotion: VeltoRules.reducedMotion
    readonly property var startup: shell.startup
    readonly property bool startupCovers: root.startup !== null && !root.startup.finished
    color: KorvelTheme.pageBackground

    KorvelRootState {
        id: shell
        objectName: "rootState"
        gate: root.gate
        withoutAccount: root.withoutAccount
        window: root.Window.window
        pageWidth: routeArea.width
        Component.onCompleted: {
            shell.setBadgeSheet(quickStatus)
            shell.setRouteBadge(routeBadge)
            shell.setEditorShortcutsDialog(editorShortcuts)
            shell.setConnectionRoute(connectionRoute)
            shell.setCreationQuestion(creationQuestion)
            shell.setShotEditDialog(shotEditDialog)
            shell.setFollowUpDialogs(renameDialog, versionsDialog, growthDialog, repairDialog)
            shell.setPresetDialogs(creativePresets, savePreset)
            shell.setSharedProductImport(sharedProductImport)
            shell.setReferenceDialogs(referenceSheet, referenceViews, productFacts)
            shell.setOwnPhotoSheet(ownPhotoSheet)
            shell.setPlacementNotesDialog(placementNotes)
        }
    }
    Component {
        id: placementNotes
        KorvelPlacementNotesRoute {}
    }
    Component {
        id: referenceSheet
        ReferenceSelectionSheet {}
    }
    Component {
        id: ownPhotoSheet
        OwnPhotoImportSheet {}
    }
    Component {
        id: referenceViews
        ReferenceViewsDialog {}
    }
    Component {
        id: productFacts
        ProductFactsDialog {}
    }
    Component {
        id: creativePresets
        CreativePresetsDialog {}
    }
    Component {
        id: savePreset
        SaveCreativePresetDialog {}
    }
    Component {
        id: sharedProductImport
        SharedProductImportDialog {}
    }
    Component {
        id: shotEditDialog
        KorvelShotEditDialog {}
    }
    Component {
        id: renameDialog
        KorvelRenameDialog {}
    }
    Component {
        id: versionsDialog
        KorvelVersionsDialog {}
    }
    Component {
        id: growthDialog
        KorvelGrowthDialog {}
    }
    Component {
        id: repairDialog
        KorvelRepairDialog {}
    }
    Component {
        id: creationQuestion
        CreationQuestionDialog {}
    }
    // The ordinary connection badge for the routes' own app bars, as the home's bars show it.
    Component {
        id: routeBadge
        KorvelConnectionBadge {
            width: implicitWidth
            height: implicitHeight
            badge: shell.badge
            accountSession: shell.accountSession
            cloudStatus: shell.cloudStatus
            reducedMotion: root.reducedMotion
            screenWidth: routeArea.width
        }
    }
    Component {
        id: quickStatus
        KorvelConnectionQuickStatusSheet {}
    }
    Component {
        id: editorShortcuts
        KorvelEditorShortcuts {}
    }
    Component {
        id: connectionRoute
        KorvelConnectionRoute {}
    }
    Binding { target: root.host; property: "width"; value: root.width }
    // Esc closes the sheet or dialog on top, unless it refuses to go.
    Shortcut {
        sequence: "Esc"
        enabled: root.navigation !== null && root.navigation.popupOnTop
        onActivated: root.navigation.dismissPopup()
    }
    // Keys nobody on the page took: Alt+Left is the back button wherever there is one, and over
    // the review or a page of its own (the NAS pages, a dialog) Esc is too. A sheet or popup over
    // the page has the keys first.
    readonly property bool backByKeys: root.navigation !== null && root.navigation.canGoBack
                                       && !root.navigation.blocked && !root.navigation.popupOnTop
    Keys.onPressed: (event) => {
        // Until the covered home's tree is disabled, Tab would walk on into its controls.
        if (homePage.overlaid && homePage.enabled && (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab)) {
            event.accepted = true
            return
        }
        if (!root.backByKeys || event.isAutoRepeat) return
        const altLeft = event.key === Qt.Key_Left && event.modifiers === Qt.AltModifier
        const esc = event.key === Qt.Key_Escape && event.modifiers === Qt.NoModifier
        const overReview = shell.page === "workflow" && shell.reviewShown && shell.routeModel.count === 0
                           && !shell.connectionPageShown
        if (!altLeft && !(esc && (overReview || shell.routeModel.count > 0))) return
        event.accepted = true
        root.navigation.goBack()
    }

    Item {
        id: startupHost
        objectName: "startupHost"
        anchors.fill: parent

        KorvelScrollActivity {
            id: covered
            anchors.fill: parent
            // Under the start-up overlay the home neither animates nor speaks.
            Accessible.ignored: root.startupCovers
            KorvelAnimationPause {
                objectName: "startupAnimationPause"
                target: covered
                paused: root.startupCovers
            }

            Item {
                id: navigationHost
                objectName: "navigationHost"
                anchors.fill: parent

                KorvelSideNavigation {
                    id: rail
                    visible: root.host !== null && root.host.wide && !root.host.railHidden
                    width: visible ? 244 : 0
                    height: parent.height
                    host: root.host
                    reducedMotion: root.reducedMotion
                }
                Item {
                    id: routeArea
                    objectName: "routeArea"
                    x: rail.width
                    width: parent.width - rail.width
                    height: parent.height

                    KorvelHomePage {
                        id: homePage
                        anchors.fill: parent
                        // A connection page or a route's page covers the home, and a sheet or
                        // dialog is modal: the home takes no input under any of them (a tap
                        // handler under them would still see the tap).
                        overlaid: shell.connectionPageShown || shell.routeModel.count > 0
                                  || (root.navigation !== null && root.navigation.popupOnTop)
                        // Disabling walks every item of every screen of the home: the turn that
                        // covers it only raises the blocker above it, and the tree follows a turn
                        // later. Uncovered, it takes input again at once.
                        property bool overlayStands: false
                        enabled: !(homePage.overlaid && homePage.overlayStands)
                        onOverlaidChanged: {
                            if (homePage.overlaid) {
                                coverSettle.restart()
                            } else {
                                coverSettle.stop()
                                homePage.overlayStands = false
                            }
                        }
                        Component.onCompleted: homePage.overlayStands = homePage.overlaid
                        // Under a page that stands in place the home is not seen: its spinners rest.
                        KorvelCover.hides: shell.routeModel.coverRow >= 0
                        // Views that only work on the top page (a stored photo's retries) read it.
                        readonly property bool korvelPageOnTop: shell.routeModel.count === 0
                        state: shell
                        clearance: root.host !== null ? root.host.clearance : 16
                        floatingBarHeight: root.host !== null ? root.host.barHeight : 0
                        keyboardInset: root.host !== null ? root.host.keyboardInset : 0
                        reducedMotion: root.reducedMotion
                    }
                    Timer {
                        id: coverSettle
                        interval: 0
                        onTriggered: homePage.overlayStands = homePage.overlaid
                    }
                    // Over the home from the turn it is covered until its tree is disabled.
                    MouseArea {
                        objectName: "homeCoverBlocker"
                        anchors.fill: homePage
                        visible: homePage.overlaid && homePage.enabled
                        hoverEnabled: true
                        acceptedButtons: Qt.AllButtons
                        onWheel: (wheel) => { wheel.accepted = true }
                    }
                    // The routes above the home, bottom first; a page comes in fading while it
                    // slides from the right, and a closing one stays until it has gone back.
                    Repeater {
                        id: routeRepeater
                        model: shell.routeModel
                        delegate: Loader {
                            id: routeView
                            required property int route
                            required property string kind
                            required property var routeComponent
                            required property var routeProperties
                            required property real transitionOpacity
                            required property real offsetX
                            required property bool closing
                            required property var routeScope
                            required property bool touchGuard
                            required property real transitionValue
                            required property bool chromeOnly
                            required property int index
                            readonly property bool korvelPageOnTop: !closing && index === shell.routeModel.count - 1
                            // The top page has the keys: its own field that asks for focus (a
                            // dialog's first field, an editor) takes them as it opens.
                            focus: korvelPageOnTop
                            required property bool gone
                            objectName: gone ? "" : "route-" + kind
                            // A page that has left stays hidden until the frame that shows what it
                            // uncovered is drawn, and then goes.
                            visible: !gone
                            KorvelCover.hides: index < shell.routeModel.coverRow
                            width: parent !== null ? parent.width : 0
                            height: parent !== null ? parent.height : 0
                            sourceComponent: routeComponent
                            // A page that fades its own chrome is told the route's values instead.
                            readonly property bool ownChrome: item !== null && ("routeChrome" in item)
                            opacity: chromeOnly && ownChrome ? 1 : transitionOpacity
                            // The photo editor's route takes no touches while it moves.
                            enabled: !closing && !touchGuard
                            // A moving page holds no keys, so they fall back to the shell as it
                            // comes in; once it stands they are its own again.
                            onEnabledChanged: if (enabled && korvelPageOnTop && root.Window.activeFocusItem === root) forceActiveFocus()
                            transform: Translate { x: routeView.offsetX * routeView.width }
                            function applyProperties() {
                                if (item === null || routeProperties === undefined) return
                                // A view that asks for its scope gets it before its model.
                                if ("routeScope" in item) item.routeScope = routeScope
                                for (const key in routeProperties) item[key] = routeProperties[key]
                            }
                            Binding { when: routeView.ownChrome; target: routeView.item; property: "routeChrome"; value: routeView.transitionOpacity }
                            Binding { when: routeView.ownChrome; target: routeView.item; property: "routeProgress"; value: routeView.transitionValue }
                            Binding { when: routeView.ownChrome; target: routeView.item; property: "routeMoving"; value: routeView.touchGuard }
                            onLoaded: applyProperties()
                            onRoutePropertiesChanged: applyProperties()
                            // A sheet or dialog takes the pointer for everything under it: a
                            // control it covers neither lights up nor shows its tooltip (a
                            // disabled page still sees hover), and no press or wheel reaches it.
                            MouseArea {
                                z: -1
                                anchors.fill: parent
                                enabled: routeView.kind !== "page"
                                hoverEnabled: true
                                acceptedButtons: Qt.AllButtons
                                onWheel: (wheel) => { wheel.accepted = true }
                            }
                        }
                    }
                }
                // The bottom-bar area lies over the bottom of the route area.
                Item {
                    id: barArea
                    property real v: root.host !== null && root.host.showBar ? 1 : 0
                    Behavior on v { enabled: !root.reducedMotion; NumberAnimation { duration: barArea.v > 0.5 ? 280 : 340; easing.type: Easing.Linear } }
                    readonly property bool editor: root.host !== null && root.host.editorBar
                    visible: root.host !== null && !root.host.wide && !(v <= 0.001 && !root.host.showBar)
                    enabled: root.host !== null && root.host.showBar && v >= 0.4
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 10
                    height: 62
                    KorvelBottomNavigation {
                        visible: !barArea.editor
                        width: parent.width
                        host: root.host
                        reducedMotion: root.reducedMotion
                        progress: root.host !== null && root.host.collapse ? 1 - Math.pow(1 - barArea.v, 3) : 1
                        opacity: root.host !== null && root.host.collapse ? 1 : Math.max(0, Math.min(1, 1 - (1 - barArea.v) * (1 - barArea.v)))
                        transform: Translate { y: root.host !== null && root.host.collapse ? 0 : (1 - barArea.v) * 26 }
                    }
                    KorvelEditorBottomNavigation {
                        visible: barArea.editor
                        anchors.horizontalCenter: parent.horizontalCenter
                        host: root.host
                        opacity: Math.max(0, Math.min(1, barArea.v))
                        transform: Translate { y: (1 - barArea.v) * 18 }
                    }
                }
            }
        }

        KorvelStartupOverlay {
            objectName: "startupOverlay"
            anchors.fill: parent
            startup: shell.startup
            reducedMotion: root.reducedMotion
        }
    }

    KorvelToastLayer {
        id: toastLayer
        objectName: "toastLayer"
        reducedMotion: VeltoRules.reducedMotion
        KorvelToastView {
            anchors.fill: parent
            toast: toastLayer.toast
            reducedMotion: toastLayer.reducedMotion
        }
    }
}
