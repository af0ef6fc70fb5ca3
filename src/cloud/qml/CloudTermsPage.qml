pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// New terms to accept: the box and "Accept and continue" for the version this build knows, else
// the review text; "Sign out" always.
VeltoPage {
    id: root
    property var page: null
    icon: "privacy"
    title: page !== null ? page.title : ""
    subtitle: page !== null ? page.subtitle : ""

    KorvelTermsChoice {
        darkSurface: true
        ink: VeltoRules.text
        mutedInk: VeltoRules.muted
        linkInk: VeltoRules.accent
        visible: root.page !== null && root.page.canAccept
        width: parent.width
        accepted: root.page !== null && root.page.accepted
        changeAction: root.page === null || root.page.busy ? null : ((value) => root.page.setAccepted(value))
    }
    VeltoButton {
        objectName: "acceptTerms"
        visible: root.page !== null && root.page.canAccept
        width: parent.width
        text: "Accept and continue"
        enabled: root.page !== null && root.page.acceptEnabled
        onClicked: root.page.accept()
    }
    TextEdit {
        textFormat: TextEdit.PlainText
        visible: root.page !== null && !root.page.canAccept
        width: parent.width
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        text: root.page !== null ? root.page.reviewText : ""
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 15
        color: VeltoRules.text
    }
    VeltoError { width: parent.width; text: root.page !== null ? root.page.error : "" }
    VeltoButton {
        anchors.horizontalCenter: parent.horizontalCenter
        kind: "text"
        text: "Sign out"
        enabled: root.page !== null && !root.page.busy
        onClicked: root.page.signOut()
    }
}
