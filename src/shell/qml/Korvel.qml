import QtQuick
import Korvel

// The application shell of an admitted session: one route stack whose root page is the home,
// wrapped once, outermost first, by the start-up overlay's place, the scroll-activity recorder
// and the navigation host's place; the toast's top layer stands above every route and popup.
Rectangle {
    id: root
    property var gate: null
    color: KorvelTheme.pageBackground

    KorvelRootState {
        id: shell
        objectName: "rootState"
        gate: root.gate
    }

    Item {
        id: startupHost
        objectName: "startupHost"
        anchors.fill: parent

        KorvelScrollActivity {
            anchors.fill: parent

            Item {
                id: navigationHost
                objectName: "navigationHost"
                anchors.fill: parent

                KorvelHomePage {
                    anchors.fill: parent
                    state: shell
                }
                // The routes above the home, each in the same three wrappers.
                Repeater {
                    model: shell.routes
                    delegate: Loader {
                        required property var modelData
                        width: parent !== null ? parent.width : 0
                        height: parent !== null ? parent.height : 0
                        sourceComponent: modelData.content
                    }
                }
            }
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
