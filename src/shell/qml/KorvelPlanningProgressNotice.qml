import QtQuick
import Korvel

// The running plan's one-line progress: a busy line in a floating notice that goes after 8 s.
FloatingKorvelNotice {
    id: root
    objectName: "overlay-planning-progress"
    property string line: ""
    duration: 8000
    LoadingFeedback {
        objectName: "planningProgress"
        width: parent !== null ? parent.width : 300
        label: root.line
    }
}
