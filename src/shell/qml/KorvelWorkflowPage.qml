// qmllint disable unqualified
// The stage content and the notice are made by delegates and loaders that read this page's root.
import QtQuick
import QtQuick.Controls
import Korvel

// The creation workflow page: the header (back, the badge on wide layouts, the stage's title,
// the connection badge) over the step bar, at most one floating notice, the stage content in its
// own scroll view per stage and project, and the bottom area. `view` decides everything; this
// file lays it out. The review's content is given by the home page (`reviewContent`); until it
// is, the review shows an empty surface.
Rectangle {
    id: root
    property CreationWorkflowView view: null
    property var navigation: null
    // The connection badge's inputs.
    property var badge: null
    property bool accountSession: false
    property var cloudStatus: null
    property Component reviewContent: null
    // Stages 1 and 2 bring their own scroll views: they fill the content area over the stand-in.
    // Stages 1 and 2: their pages in the stage's scroll view, and what stays over the stage.
    property Component discoverContent: null
    property Component productContent: null
    property Component discoverOverlay: null
    property Component productOverlay: null
    readonly property var stageOverlay: overlayLoader.item
    property Component reviewTitle: null
    property real reviewTitleHeight: 0
    // The island of a selected search result (the discovery's own view, when it lands).
    property Component island: null
    property real floatingBarHeight: 0
    property real keyboardInset: 0
    property bool reducedMotion: false
    readonly property bool compact: width < 650
    readonly property var bottomControls: view !== null ? view.bottom : ({})
    readonly property string noticeKey: view !== null ? view.noticeKey : ""
    // A text property changes only with the value, so a rebuild of the home keeps the scroll view.
    readonly property string scrollKey: view !== null ? view.scrollKey : ""
    color: KorvelTheme.pageBackground

    // As a creation or a review opens the page is made a part a turn, top first: the header and
    // the step bar with the press, the stage's content the turn after, the dock the turn after
    // that (in the press's own turn they overran a frame; the review's open also builds the
    // review's model in it).
    readonly property bool opened: view !== null
    property int made: 0
    function open() {
        if (!opened) { made = 0; nextPart.stop(); return }
        nextPart.start()
    }
    onOpenedChanged: open()
    Component.onCompleted: open()
    Timer {
        id: nextPart
        interval: 0
        onTriggered: {
            root.made += 1
            if (root.made < 2) nextPart.start()
        }
    }

    Binding { target: root.view; when: root.view !== null; property: "compact"; value: root.compact }
    // After the notice's own signal: closing it may take its delegate away.
    property string closingNotice: ""
    function closeNotice(key) {
        closingNotice = key
        closing.restart()
    }
    Timer {
        id: closing
        interval: 0
        onTriggered: if (root.view !== null) root.view.noticeClosed(root.closingNotice)
    }
    // The height the review content may fill on stage 4 (the pinned title stands above it).
    readonly property real reviewHeight: Math.max(0, content.height - pinned.height)
    Binding { target: root.view; when: root.view !== null; property: "keyboardInset"; value: root.keyboardInset }

    // ---- Header ----
    Item {
        id: header
        objectName: "workflow-header"
        x: root.compact ? 16 : 24
        width: root.width - 2 * x
        y: 10
        height: 44
        Row {
            id: lead
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            ControlExplanation {
                anchors.verticalCenter: parent.verticalCenter
                reason: root.view !== null ? root.view.controlReason : ""
                accessibleName: "Back"
                KorvelBackButton {
                    navigation: root.navigation
                    enabledByPage: root.view !== null && !root.view.busy
                    enabled: enabledByPage
                }
            }
            Rectangle {
                objectName: "workflow-badge"
                visible: !root.compact
                anchors.verticalCenter: parent.verticalCenter
                width: 34; height: 34; radius: 10
                color: KorvelTheme.primaryContainer
                Text {
                    anchors.centerIn: parent
                    text: "✦"
                    color: KorvelTheme.primary
                    font.pixelSize: 17
                }
            }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "workflow-title"
            anchors.left: lead.right
            anchors.leftMargin: 10
            anchors.right: badgeHolder.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: root.view !== null ? root.view.title : ""
            elide: Text.ElideRight
            maximumLineCount: 1
            color: KorvelTheme.onSurface
            font.family: KorvelTheme.fontFamily
            font.pixelSize: root.compact ? 19 : 22
            font.weight: Font.ExtraBold
        }
        KorvelConnectionBadge {
            id: badgeHolder
            visible: root.badge !== null
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: visible ? implicitWidth : 0
            height: implicitHeight
            badge: root.badge
            accountSession: root.accountSession
            cloudStatus: root.cloudStatus
            reducedMotion: root.reducedMotion
            screenWidth: root.width
        }
    }
    CreationProgress {
        id: bar
        objectName: "workflow-steps"
        anchors.top: header.bottom
        anchors.topMargin: 8
        x: header.x
        width: header.width
        view: root.view !== null ? root.view.steps : null
        reducedMotion: root.reducedMotion
    }

    // ---- The one floating notice; a new key is a new notice ----
    Repeater {
        model: root.noticeKey.length > 0 ? [root.noticeKey] : []
        delegate: FloatingKorvelNotice {
            id: floating
            required property string modelData
            readonly property var current: root.view !== null ? root.view.notice : ({})
            duration: current.duration ?? -1
            onDismissed: root.closeNotice(modelData)
            Row {
                objectName: "workflow-notice-" + (floating.current.kind ?? "")
                width: parent.width
                spacing: 10
                Text {
                    textFormat: Text.PlainText
                    visible: floating.current.kind !== "progress"
                    text: floating.current.kind === "error" ? "⚠" : floating.current.ready ? "✓" : "☁"
                    color: floating.current.kind === "error" ? KorvelTheme.schemeError : KorvelTheme.primary
                    font.pixelSize: 18
                }
                LoadingFeedback {
                    visible: floating.current.kind === "progress"
                    width: parent.width - 10
                    label: floating.current.kind === "progress" ? floating.current.text : ""
                }
                Column {
                    visible: floating.current.kind !== "progress"
                    width: parent.width - 40
                    spacing: 8
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: floating.current.text ?? ""
                        wrapMode: Text.Wrap
                        maximumLineCount: 4
                        elide: Text.ElideRight
                        color: KorvelTheme.onSurface
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: floating.current.kind === "catalog" ? Font.Bold : Font.Normal
                    }
                    Text {
                        textFormat: Text.PlainText
                        visible: (floating.current.subtitle ?? "").length > 0
                        text: floating.current.subtitle ?? ""
                        color: KorvelTheme.onSurfaceVariant
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 12
                    }
                    Row {
                        visible: floating.current.retry === true
                        spacing: 8
                        ControlExplanation {
                            reason: root.view !== null ? root.view.controlReason : ""
                            KorvelPlainButton {
                                objectName: "workflow-notice-retry"
                                text: "Retry"
                                filled: true
                                height: 36
                                enabled: root.view !== null && !root.view.busy
                                onClicked: root.view.retry()
                            }
                        }
                        ControlExplanation {
                            reason: root.view !== null ? root.view.controlReason : ""
                            accessibleName: "Connection settings"
                            Rectangle {
                                objectName: "workflow-notice-settings"
                                width: 36; height: 36; radius: 18
                                enabled: root.view !== null && !root.view.busy
                                opacity: enabled ? 1 : 0.4
                                border.color: KorvelTheme.outline
                                color: "transparent"
                                ToolTip.text: "Connection settings"
                                ToolTip.visible: settingsHover.hovered
                                HoverHandler { id: settingsHover }
                                KorvelNavIcon {
                                    anchors.centerIn: parent
                                    width: 18; height: 18
                                    name: "tune"
                                    ink: KorvelTheme.onSurface
                                }
                                activeFocusOnTab: enabled
                                Keys.onReturnPressed: root.view.openConnectionSettings()
                                Keys.onEnterPressed: root.view.openConnectionSettings()
                                Keys.onSpacePressed: root.view.openConnectionSettings()
                                TapHandler {
                                    enabled: parent.enabled
                                    onTapped: root.view.openConnectionSettings()
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // ---- Stage content ----
    WorkflowStageTransition {
        id: content
        anchors.top: bar.bottom
        anchors.topMargin: 10
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: bottomArea.top
        stageKey: root.view !== null ? root.view.stage : null
        reducedMotion: root.reducedMotion

        Loader {
            id: pinned
            active: root.view !== null && root.view.pinnedTitle
            x: root.view !== null ? (root.view.compact, root.view.sideMargin(content.width)) : 20
            width: content.width - 2 * x
            height: active ? root.reviewTitleHeight : 0
            objectName: "workflow-pinned-title"
            sourceComponent: root.reviewTitle
        }
        Repeater {
            model: root.scrollKey.length > 0 && root.made >= 1 ? [root.scrollKey] : []
            delegate: KorvelReviewSnapScrollView {
                id: scroll
                required property string modelData
                objectName: modelData
                y: pinned.height
                width: content.width
                height: content.height - pinned.height
                snap: root.view !== null && root.view.snap
                contentHeight: page.height + 24
                // Read again whenever the layout or the review's frame changes.
                readonly property real margin: root.view !== null
                    ? (root.view.compact, root.view.pinnedTitle, root.view.sideMargin(width)) : 20
                Item {
                    id: page
                    x: scroll.margin
                    width: scroll.width - 2 * scroll.margin
                    height: stageLoader.height
                    // The stage's content, made in this scroll view's own context.
                    Loader {
                        id: stageLoader
                        width: parent.width
                        readonly property int stage: root.view !== null ? root.view.stage : 0
                        sourceComponent: stage === 0 ? scenePage
                            : stage === 1 && root.discoverContent !== null ? root.discoverContent
                            : stage === 2 && root.productContent !== null ? root.productContent
                            : stage === 3 ? storyboardPage
                            : stage === 4 ? (root.reviewContent !== null ? root.reviewContent : emptyReview)
                            : standIn
                        // The discovery grid builds its rows near the scroll view.
                        Binding {
                            target: stageLoader.stage === 1 ? stageLoader.item : null
                            property: "viewport"
                            value: scroll
                            when: stageLoader.stage === 1 && root.discoverContent !== null && stageLoader.item !== null
                        }
                        // The review builds its grid rows near the scroll view and grows its panel through it
                        // (not its placeholder, shown the turn before the review is made).
                        readonly property var review: stageLoader.stage === 4 && stageLoader.item !== null
                            && stageLoader.item.objectName !== "workflow-review-place" ? stageLoader.item : null
                        Binding {
                            target: stageLoader.review
                            property: "viewport"
                            value: scroll
                            when: stageLoader.review !== null
                        }
                        Binding {
                            target: stageLoader.review
                            property: "snapper"
                            value: scroll.snapper
                            when: stageLoader.review !== null
                        }
                        Component {
                            id: scenePage
                            DesktopScenePage {
                                model: root.view !== null ? root.view.scene : null
                                viewport: scroll
                            }
                        }
                        Component {
                            id: storyboardPage
                            StoryboardPage {
                                model: root.view !== null ? root.view.storyboard : null
                            }
                        }
                        Component {
                            id: standIn
                            CreationSurface {
                                objectName: "workflow-stand-in"
                                height: 220
                                Text {
                                    textFormat: Text.PlainText
                                    anchors.centerIn: parent
                                    text: root.view !== null ? root.view.standIn : ""
                                    color: KorvelTheme.onSurfaceVariant
                                    font.family: KorvelTheme.fontFamily
                                    font.pixelSize: 22
                                    font.weight: Font.DemiBold
                                }
                            }
                        }
                        Component {
                            id: emptyReview
                            CreationSurface {
                                objectName: "workflow-review-place"
                                height: 320
                            }
                        }
                    }
                }
            }
        }
    }
    Item {
        objectName: "workflow-stage-overlay"
        readonly property int stage: root.view !== null ? root.view.stage : 0
        readonly property Component shown: stage === 1 ? root.discoverOverlay : stage === 2 ? root.productOverlay : null
        visible: shown !== null
        anchors.fill: content
        Loader {
            id: overlayLoader
            anchors.fill: parent
            active: parent.shown !== null
            sourceComponent: parent.shown
        }
    }
    // ---- Bottom area ----
    KorvelWorkflowBottom {
        id: bottomArea
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: root.floatingBarHeight
        view: root.view
        controls: root.bottomControls
        compact: root.compact
        island: root.island
        dockDue: root.made >= 2
    }
}
