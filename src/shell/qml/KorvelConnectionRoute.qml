import QtQuick
import Korvel

// One connection page on the route stack: `page` names it ("NasWorkspacePage" or
// "ConnectDialog"), `model` is its model, and `finished` carries the page's result.
Item {
    id: root
    property string page: ""
    property var model: null
    signal finished(var result)

    Component {
        id: nasPage
        NasWorkspacePage {
            objectName: "nasWorkspacePage"
            model: root.model
            onFinished: function(result) { root.finished(result) }
        }
    }
    Component {
        id: connectDialog
        KorvelConnectDialog {
            objectName: "connectDialog"
            form: root.model
            onFinished: function(save) { root.finished(save) }
        }
    }
    // The page covers the home: no press, hover or wheel reaches what lies under it.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: function(wheel) { wheel.accepted = true }
    }
    Loader {
        anchors.fill: parent
        sourceComponent: root.page === "NasWorkspacePage" ? nasPage : root.page === "ConnectDialog" ? connectDialog : null
    }
}
