import QtQuick
import Korvel

// One connection page on the route stack: `page` names it ("NasWorkspacePage", "ConnectDialog",
// "NasSignInPage", "ConnectionPage", "ConnectionDiagnosticsPage" or "PhoneApproval"), `model` is its
// model, and `finished` carries the page's result.
Item {
    id: root
    property string page: ""
    property var model: null
    // The root view that pops this route when the page finishes.
    property var owner: null
    // Set by the route host: the ordinary connection badge of the pages' app bars.
    property var routeScope: null
    signal finished(var result)
    onFinished: function(result) { if (root.owner !== null) root.owner.finishConnectionPage(root.model, result) }

    // The page covers the home: no press, hover or wheel reaches what lies under it.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: function(wheel) { wheel.accepted = true }
    }
    NasWorkspacePage {
        objectName: "nasWorkspacePage"
        anchors.fill: parent
        visible: root.page === "NasWorkspacePage"
        model: visible ? root.model : null
        onFinished: function(result) { root.finished(result) }
    }
    KorvelConnectDialog {
        objectName: "connectDialog"
        anchors.fill: parent
        visible: root.page === "ConnectDialog"
        form: visible ? root.model : null
        onFinished: function(save) { root.finished(save) }
    }
    NasSignInPage {
        objectName: "nasSignInPage"
        anchors.fill: parent
        visible: root.page === "NasSignInPage"
        model: visible ? root.model : null
        onFinished: function(connected) { root.finished(connected) }
    }
    ConnectionPage {
        objectName: "connectionPage"
        anchors.fill: parent
        visible: root.page === "ConnectionPage"
        model: visible ? root.model : null
        routeScope: root.routeScope
        onFinished: function(result) { root.finished(result) }
    }
    ConnectionDiagnosticsPage {
        objectName: "connectionDiagnosticsPage"
        anchors.fill: parent
        visible: root.page === "ConnectionDiagnosticsPage"
        model: visible ? root.model : null
        onFinished: root.finished(true)
    }
    KorvelPhoneApprovalDialog {
        objectName: "phoneApprovalDialogRoute"
        anchors.fill: parent
        visible: root.page === "PhoneApproval"
        approval: visible ? root.model : null
        onFinished: function(approve) { root.finished(approve) }
    }
}
