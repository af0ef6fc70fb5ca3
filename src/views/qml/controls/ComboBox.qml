pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Korvel

// A choice field in the text field's look; its list opens in a themed card.
T.ComboBox {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding, implicitIndicatorHeight + topPadding + bottomPadding)
    leftPadding: 14
    rightPadding: 14 + (indicator ? indicator.width + spacing : 0)
    spacing: 8
    font.family: KorvelTheme.fontFamily
    font.pixelSize: 15
    hoverEnabled: true

    delegate: ItemDelegate {
        required property var model
        required property int index
        width: ListView.view ? ListView.view.width : implicitWidth
        // A list of texts gives its entries; a list of maps or a model gives the text role. A list
        // replaced under a delegate leaves it without data for a moment.
        text: !control.textRole ? model.modelData
              : Array.isArray(control.model) ? (model.modelData ? model.modelData[control.textRole] : "")
              : model[control.textRole]
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled
    }
    indicator: Text {
        x: control.mirrored ? control.leftPadding : control.width - width - 14
        y: control.topPadding + (control.availableHeight - height) / 2
        text: "⌄"
        textFormat: Text.PlainText
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 18
        color: KorvelTheme.onSurfaceVariant
    }
    contentItem: T.TextField {
        leftPadding: 0
        rightPadding: 0
        text: control.editable ? control.editText : control.displayText
        enabled: control.editable
        autoScroll: control.editable
        readOnly: control.down
        inputMethodHints: control.inputMethodHints
        validator: control.validator
        selectByMouse: control.selectTextByMouse
        font: control.font
        color: KorvelTheme.onSurface
        selectionColor: KorvelTheme.primaryContainerPressed
        selectedTextColor: KorvelTheme.onPrimaryContainer
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitWidth: 160
        implicitHeight: 44
        radius: 14
        color: control.down ? KorvelTheme.surfaceContainerLow : KorvelTheme.surfaceContainerLowest
        border.width: control.visualFocus || control.popup.visible ? 1.6 : 1
        border.color: control.visualFocus || control.popup.visible ? KorvelTheme.primary : KorvelTheme.outline
    }
    popup: T.Popup {
        y: control.height + 4
        width: control.width
        height: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, control.Window.height - topMargin - bottomMargin)
        topMargin: 6
        bottomMargin: 6
        padding: 6
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.delegateModel  // qmllint disable type
            currentIndex: control.highlightedIndex
            highlightMoveDuration: 0
            T.ScrollIndicator.vertical: ScrollIndicator {}
        }
        background: Rectangle {
            color: KorvelTheme.surfaceContainerLowest
            radius: 16
            border.width: 1
            border.color: KorvelTheme.outlineVariant
        }
    }
}
