/*
 * Looks up, names and sorts regions, and shows them as rows that light up under the pointer and
 * report clicks. The owner fills `regions`, and reloadData() turns each entry into a model row
 * holding the name and dialling code, which RegionPanelCell paints. Row views from makeRowView()
 * handle the pointer and find their region by row number. Model rows and `regions` must therefore
 * stay in step, so every change to `regions` needs a reloadData().
 */
#include "kit/RegionPanel.h"

#include "kit/KitFonts.h"
#include "kit/base/Palette.h"
#include "l10n/Localizer.h"

#include <QPainter>
#include <QPointer>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

QString regionName(const CountryItem& item, const QString& language)
{
    // Pairs each language code with the field that holds its names; the match is exact, so a bare
    // "zh" falls through to English.
    static const std::pair<const char*, QString CountryItem::*> kRegionNameFields[] = {
        {"zh-Hans", &CountryItem::cn}, {"zh-Hant", &CountryItem::cn_hant}, {"ar", &CountryItem::ar},
        {"de", &CountryItem::de},      {"el", &CountryItem::el},           {"es", &CountryItem::es},
        {"fr", &CountryItem::fr},      {"it", &CountryItem::it},           {"ja", &CountryItem::ja},
        {"ko", &CountryItem::ko},      {"nl", &CountryItem::nl},           {"pl", &CountryItem::pl},
        {"pt", &CountryItem::pt},      {"ro", &CountryItem::ro},           {"ru", &CountryItem::ru},
        {"th", &CountryItem::th},      {"vi", &CountryItem::vi},
    };
    for (const auto& [code, member] : kRegionNameFields)
        if (language == QLatin1String(code))
            return item.*member;
    return item.en;
}

std::vector<CountryItem> sortedRegions(std::vector<CountryItem> regions, const QString& language)
{
    QString CountryItem::*key = language.startsWith(QLatin1String("zh")) ? &CountryItem::cn_pinyin : &CountryItem::en;
    // The sort works on the by-value copy, and regions with equal keys keep their incoming order.
    // Comparing code points is case-sensitive and puts accented capitals after Z: "Åland" follows
    // "Zimbabwe".
    std::stable_sort(regions.begin(), regions.end(), [key](const CountryItem& a, const CountryItem& b) {
        // Code points, not UTF-16 units: a character beyond the BMP sorts last.
        const auto ca = (a.*key).toUcs4();
        const auto cb = (b.*key).toUcs4();
        return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end());
    });
    return regions;
}

QString bareRegionCode(const CountryItem& item)
{
    return item.phone_code.startsWith(QLatin1Char('+')) ? item.phone_code.mid(1) : item.phone_code;
}

std::optional<CountryItem> defaultRegion(const std::vector<CountryItem>& regions)
{
    for (const auto& item : regions)
        if (item.country_code == QLatin1String("CN"))
            return item;
    return std::nullopt;
}

std::optional<CountryItem> regionForPhoneCode(const std::vector<CountryItem>& regions, const QString& code)
{
    // Several regions can share a dialling code, so the order of the list decides which one is
    // found. "86" matches both "86" and "+86", while "+86" does not match a stored "86".
    for (const auto& item : regions)
        if (item.phone_code == code || item.phone_code == QLatin1Char('+') + code)
            return item;
    return std::nullopt;
}

void RegionPanelCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect area = option.rect.adjusted(12, 0, -12, 0);
    const QString code = index.data(RegionRole).toString();
    painter->save();
    painter->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 14));
    // Measured after the font is set, since both the code's width and the eliding of the name
    // depend on it.
    const QFontMetrics metrics(painter->font());
    const int codeWidth = metrics.horizontalAdvance(code);
    painter->setPen(Palette::grayTextColor());
    painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, code);
    painter->setPen(Palette::labelTextColor());
    // The name gives way to the code plus an 8 px gap. In a 200 px row the area is 176 px; a 30 px
    // code leaves 138 px for the name.
    const QRect nameArea = area.adjusted(0, 0, -(codeWidth + 8), 0);
    const QString name = metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, nameArea.width());
    painter->drawText(nameArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    painter->restore();
}

QSize RegionPanelCell::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The width of 0 asks for nothing; the height is what counts.
    return QSize(0, RegionPanel::rowHeight);
}

RegionPanel::RegionPanel(QWidget* parent)
    : QWidget(parent), tableView_(new HomeTableView(this)), model_(new QStandardItemModel(this))
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);
    tableView_->setPalette(pal);
    tableView_->viewport()->setPalette(pal);
    tableView_->setSelectionMode(QAbstractItemView::NoSelection);
    tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView_->setItemDelegate(new RegionPanelCell(tableView_));
    tableView_->setModel(model_);
    tableView_->rowViewForRow = [this](int row) { return makeRowView(row); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tableView_);
    // Names are stored in the model as text, so a language change has to rebuild the rows.
    connect(&l10n::Localizer::shared(), &l10n::Localizer::languageChanged, this, &RegionPanel::reloadData);
}

void RegionPanel::setPanelWidth(int width)
{
    setFixedWidth(width);
}

void RegionPanel::reloadData()
{
    const QString language = l10n::Localizer::shared().language();
    model_->clear();
    if (regions) {
        // Rows follow the order of `regions` without sorting, which keeps row n equal to
        // regions[n] for the click handler. An unset `regions` leaves the list empty.
        for (const CountryItem& item : *regions) {
            auto* row = new QStandardItem(regionName(item, language));
            row->setData(item.phone_code, RegionPanelCell::RegionRole);
            row->setEditable(false);
            row->setSizeHint(QSize(0, rowHeight));
            model_->appendRow(row);
        }
    }
    // The old rows are gone, and with them the highlighted one.
    selRow_ = -1;
}

std::unique_ptr<HomeRowView> RegionPanel::makeRowView(int row)
{
    auto view = std::make_unique<HomeRowView>(Palette::fromRGB(0xF8F8F8), QColor(Qt::transparent));
    // The callbacks hold a guarded pointer, so one that runs after the panel is destroyed sees
    // null instead of a dangling address.
    QPointer<RegionPanel> panel(this);
    view->enterCallback = [panel, row](HomeRowView& entered) {
        if (!panel || !panel->regions)
            return;
        entered.setBackgroundColor(entered.selBGColor);
        // Clears the row entered before, so that two rows are never left lit if its exit was
        // missed. The bounds test covers `regions` having shrunk since that row was entered.
        const int previous = panel->selRow_;
        if (previous != row && previous >= 0 && previous < int(panel->regions->size())) {
            if (HomeRowView* old = panel->tableView_->rowView(previous, false)) {
                old->isSel = false;
                old->setBackgroundColor(old->defaultBGColor);
            }
        }
        // Leaving a row does not reset this, so selRow() still names the last row entered when the
        // pointer is outside the list.
        panel->selRow_ = row;
    };
    view->exitCallback = [](HomeRowView& left) { left.setBackgroundColor(left.defaultBGColor); };
    view->selCallback = [panel, row](bool selected, HomeRowView& pressed) {
        pressed.setBackgroundColor(pressed.selBGColor);
        if (!panel || !selected || !panel->regions)
            return;
        // A row past the end of a shrunk list stands for no region.
        if (row < 0 || row >= int(panel->regions->size()))
            return;
        // A copy, because the callback may replace `regions` and would otherwise be left with a
        // dangling reference.
        const CountryItem item = (*panel->regions)[size_t(row)];
        if (panel->selCallback)
            panel->selCallback(item);
    };
    return view;
}
