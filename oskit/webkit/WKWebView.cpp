// Web views: the navigation cycle (decision, provisional load, commit, subresources, finish), history,
// the page's drawing at the scroll offset and the drag, wheel and tap handling.
#include "oskit/webkit/WKWebView.h"

#include "oskit/foundation/NSLog.h"
#include "oskit/foundation/NSOperationQueue.h"
#include "oskit/uikit/UIGraphics.h"
#include "oskit/uikit/UITouch.h"

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>

namespace oskit
{
namespace
{
// A drag starts once a touch has moved this far (points); a shorter touch is a tap.
constexpr double kDragThreshold = 8;
// Subresource rounds (style sheets importing others) a page may take before it finishes regardless.
constexpr int kMaxSubresourceRounds = 4;

std::string lowerCase(std::string text)
{
    // std::tolower is undefined for negative values, which a plain char above 127 can be, so each
    // byte is taken as unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The most UTF-8 a body becomes: some charsets grow a byte into a dozen.
constexpr std::size_t kMaxConvertedSize = 128u * 1024 * 1024;

// The body as UTF-8: other charsets through iconv, every byte of it, each invalid or unfinished sequence
// as U+FFFD; a charset it does not know is taken as UTF-8.
std::string toUTF8(const NSData& body, const std::string& charset)
{
    std::string text(body.begin(), body.end());
    const std::string name = lowerCase(charset);
    // These names need no conversion: ASCII text is already valid UTF-8. The bytes go back as they
    // came, so invalid sequences are not replaced on this path.
    if (name.empty() || name == "utf-8" || name == "utf8" || name == "us-ascii")
    {
        return text;
    }
    iconv_t converter = iconv_open("UTF-8", charset.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1))
    {
        NSLog("Web view: unknown charset %s, read as UTF-8", charset.c_str());
        return text;
    }
    // A first guess that the loop doubles when it proves short: a 10-byte body starts with 74
    // bytes of room. The string is longer than the text until the final resize to used.
    std::string out(text.size() + 64, '\0');
    std::size_t used = 0;
    char* in = text.data();
    size_t inLeft = text.size();
    // Each pass converts as much as fits, then acts on how iconv stopped. Input consumed without
    // error leads to a flushing pass, and a flush without error ends the loop. An empty body goes
    // straight to the flush.
    for (;;)
    {
        // Once the input is done, the converter's own state is flushed.
        const bool flushing = inLeft == 0;
        // Worked out anew on each pass, because growing the string may move its buffer.
        char* to = out.data() + used;
        size_t outLeft = out.size() - used;
        const size_t result = flushing ? iconv(converter, nullptr, nullptr, &to, &outLeft)
                                       : iconv(converter, &in, &inLeft, &to, &outLeft);
        // Read straight after iconv, before another call can overwrite errno. It means something
        // only when the result is -1.
        const int error = errno;
        used = out.size() - outLeft;
        if (result != static_cast<size_t>(-1))
        {
            if (flushing)
            {
                break;
            }
            continue;
        }
        // Besides a full buffer, this catches a bad sequence met with fewer than 3 bytes left, as
        // the replacement below writes exactly 3. Nothing is lost by growing: iconv has moved in
        // and inLeft past what it converted, so the next pass resumes there.
        if (error == E2BIG || out.size() - used < 3)
        {
            if (out.size() >= kMaxConvertedSize)
            {
                NSLog("Web view: a page grows past %zu bytes in UTF-8; the rest is left out",
                      kMaxConvertedSize);
                break;
            }
            // Doubling keeps the number of passes small, and the minimum makes the last step land
            // exactly on the limit, which the test above then recognises.
            out.resize(std::min(out.size() * 2, kMaxConvertedSize));
            continue;
        }
        if (flushing)
        {
            break;
        }
        // A sequence the charset does not have, or one the input ends inside.
        out.replace(used, 3, "\xEF\xBF\xBD");
        // What follows decides how much input the one U+FFFD stands for. EINVAL means the input
        // ends inside a sequence, so the whole rest is dropped; otherwise a single byte is skipped
        // and conversion tries again from the next one. Either way inLeft shrinks, so the loop
        // ends.
        used += 3;
        if (error == EINVAL)
        {
            in += inLeft;
            inLeft = 0;
        }
        else
        {
            ++in;
            --inLeft;
        }
    }
    iconv_close(converter);
    out.resize(used);
    return out;
}

std::atomic<bool> gScriptLogged{false};
} // namespace

void WKNavigationDelegate::decidePolicyForNavigationAction(
    WKWebView&, const WKNavigationAction&, std::function<void(WKNavigationActionPolicy)> decisionHandler)
{
    decisionHandler(WKNavigationActionPolicy::Allow);
}

WKWebView::WKWebView() : _loader(std::make_unique<WKResourceLoader>()) {}

WKWebView::~WKWebView() = default;

std::shared_ptr<WKWebView> WKWebView::create()
{
    // The view has to be owned by a shared_ptr: navigate and startProvisional take weak_from_this,
    // and with no owner the lock fails and no navigation would ever start.
    auto view = std::make_shared<WKWebView>();
    view->initWithFrame(CGRect{});
    return view;
}

void WKWebView::setOpaque(bool opaque)
{
    if (opaque != _opaque)
    {
        _opaque = opaque;
        setNeedsDisplay();
    }
}

WKNavigation WKWebView::loadRequest(const NSURLRequest& request)
{
    return navigate(Entry{request, std::nullopt}, WKNavigationType::Other, true);
}

WKNavigation WKWebView::loadHTMLString(const std::string& html, const std::optional<NSURL>& baseURL)
{
    return loadData(NSData(html.begin(), html.end()), "text/html", "utf-8", baseURL);
}

WKNavigation WKWebView::loadData(const NSData& data, const std::string& MIMEType,
                                 const std::string& characterEncodingName,
                                 const std::optional<NSURL>& baseURL)
{
    // The data is dressed up as an answer already received and stored in the history entry, so
    // reload, goBack and goForward show it again without asking the loader. The type is lowercased
    // because commit compares it exactly.
    WKResource body;
    body.URLString = baseURL ? baseURL->absoluteString() : "about:blank";
    body.MIMEType = lowerCase(MIMEType);
    body.textEncodingName = characterEncodingName;
    body.body = data;
    return navigate(
        Entry{NSURLRequest::requestWithURL(baseURL ? baseURL : NSURL::URLWithString("about:blank")),
              std::move(body)},
        WKNavigationType::Other, true);
}

void WKWebView::stopLoading()
{
    // Cancelling and zeroing both identifiers work together. A string or data load waits on the
    // main queue, where the loader cannot cancel it, and is dropped when its identifier no longer
    // matches _provisional.
    _loader->cancelAll();
    _provisional = 0;
    _finishing = 0;
    parseWithoutWaiting();
}

// Does nothing when the page is already parsed, when nothing has been committed, or when the
// committed type could not be shown, since commit leaves _html empty then.
void WKWebView::parseWithoutWaiting()
{
    // A page whose style sheets were still on their way is shown with those that arrived.
    if (!_document && _url && !_html.empty())
    {
        _document = std::make_unique<WKPageDocument>(_html, _baseURL, _resources);
        setNeedsDisplay();
        setNeedsLayout();
    }
}

void WKWebView::reload()
{
    // A negative index means nothing has been committed yet. The entry is loaded again in place,
    // so the history keeps its length and position.
    if (_historyIndex >= 0)
    {
        navigate(_history[_historyIndex], WKNavigationType::Reload, false);
    }
}

void WKWebView::goBack()
{
    if (canGoBack())
    {
        --_historyIndex;
        navigate(_history[_historyIndex], WKNavigationType::BackForward, false);
    }
}

void WKWebView::goForward()
{
    if (canGoForward())
    {
        ++_historyIndex;
        navigate(_history[_historyIndex], WKNavigationType::BackForward, false);
    }
}

void WKWebView::evaluateJavaScript(
    const std::string&, std::function<void(const std::string& result, const NSError* error)> completion)
{
    // The flag is shared by all views, so the message appears once per process; exchange lets just
    // one caller see false, even across threads.
    if (!gScriptLogged.exchange(true))
    {
        NSLog("Web view: scripts do not run here; pages show without them");
    }
    if (completion)
    {
        // The completion runs later on the main queue, never inside this call. The error lives in
        // the block, so the pointer handed over is valid only during the completion.
        NSOperationQueue::mainQueue()->addOperationWithBlock(
            [completion]
            {
                const NSError error(NSURLErrorDomain, NSURLErrorUnsupportedURL);
                completion(std::string(), &error);
            });
    }
}

// Asks the delegate, then starts the load if allowed. The identifier is handed out before the
// decision, so the caller gets a WKNavigation even if the delegate refuses or answers much later.
WKNavigation WKWebView::navigate(const Entry& entry, WKNavigationType type, bool addToHistory)
{
    const WKNavigation navigation{_nextNavigation++};
    WKNavigationAction action{entry.request, type};
    // Shared rather than captured by value: std::function copies its target, and each copy of the
    // handler must see that another one has already been called.
    auto decided = std::make_shared<bool>(false);
    std::weak_ptr<UIView> weakSelf = weak_from_this();
    auto handler = [this, weakSelf, decided, entry, navigation, addToHistory](WKNavigationActionPolicy policy)
    {
        if (*decided)
        {
            NSLog("Web view: a navigation's decision handler was called more than once");
            return;
        }
        *decided = true;
        // A handler kept past the view's end decides nothing.
        if (!weakSelf.lock())
        {
            return;
        }
        if (policy == WKNavigationActionPolicy::Allow)
        {
            startProvisional(entry, navigation.identifier, addToHistory);
        }
    };
    if (_navigationDelegate != nullptr)
    {
        _navigationDelegate->decidePolicyForNavigationAction(*this, action, handler);
    }
    else
    {
        // With no delegate the load is allowed at once, inside this call.
        handler(WKNavigationActionPolicy::Allow);
    }
    return navigation;
}

// Replaces whatever is loading by this entry. The page on screen stays until commit, so a load
// that fails leaves it in place; only a successful answer reaches commit.
void WKWebView::startProvisional(const Entry& entry, std::uint64_t identifier, bool addToHistory)
{
    // A new load ends whatever was still loading.
    _loader->cancelAll();
    // Answers still due for the previous page compare their identifier with _finishing and are
    // ignored from here on. That page is then parsed with the sheets it has, since it may remain
    // visible for a while.
    _finishing = 0;
    parseWithoutWaiting();
    _provisional = identifier;
    auto done = [this, entry, identifier, addToHistory](WKResource resource)
    {
        // Lets only the latest load through: a newer startProvisional or stopLoading has changed
        // _provisional by the time an older answer comes.
        if (_provisional != identifier)
        {
            return;
        }
        // Cleared before the delegate is called or the page committed, so a load the delegate
        // starts from its callback is not wiped out afterwards.
        _provisional = 0;
        if (resource.error)
        {
            if (_navigationDelegate != nullptr)
            {
                _navigationDelegate->didFailProvisionalNavigation(*this, WKNavigation{identifier},
                                                                  *resource.error);
            }
            return;
        }
        commit(std::move(resource), entry, identifier, addToHistory);
    };
    if (entry.inlineBody)
    {
        // Strings and data arrive like any answer: later, on the main queue.
        WKResource body = *entry.inlineBody;
        std::weak_ptr<UIView> weakSelf = weak_from_this();
        NSOperationQueue::mainQueue()->addOperationWithBlock(
            [weakSelf, done, body]() mutable
            {
                if (weakSelf.lock())
                {
                    done(std::move(body));
                }
            });
        return;
    }
    _loader->load(entry.request, done);
}

// Makes the answer the current page: records history, drops the old document and its resources,
// resets scrolling, decodes the body and starts fetching style sheets. The document itself is
// built later, in parsePage.
void WKWebView::commit(WKResource resource, const Entry& entry, std::uint64_t identifier, bool addToHistory)
{
    _url = NSURL::URLWithString(resource.URLString);
    if (addToHistory)
    {
        // A new page cuts off the entries ahead of the current one. With 4 entries and index 1,
        // the history shrinks to 2, grows to 3 and the index becomes 2. Being done at commit, a
        // failed load adds no entry.
        _history.resize(static_cast<std::size_t>(_historyIndex + 1));
        _history.push_back(entry);
        _historyIndex = static_cast<int>(_history.size()) - 1;
    }
    _resources.clear();
    _document.reset();
    _scrollView.setContentSize(CGSize{}, bounds().size);
    _scrollView.setContentOffset(CGPoint{});
    // Relative links resolve against the address the answer carries, which need not be the one
    // requested.
    _baseURL = resource.URLString;
    if (_url && _url->isHTTPURL())
    {
        // Set before the first style sheet is asked for, so it covers every subresource of this
        // page.
        _loader->refuseFileURLs();
    }
    // An answer without a type is treated as HTML.
    const std::string type = resource.MIMEType.empty() ? std::string("text/html") : resource.MIMEType;
    bool shown = true;
    if (type == "text/html")
    {
        _html = toUTF8(resource.body, resource.textEncodingName);
    }
    else if (type == "text/plain")
    {
        _html = WKPageDocument::htmlForPlainText(toUTF8(resource.body, resource.textEncodingName));
    }
    else
    {
        NSLog("Web view: %s is not a type it shows; the page stays empty", type.c_str());
        _html.clear();
        shown = false;
    }
    setNeedsDisplay();
    setNeedsLayout();
    if (_navigationDelegate != nullptr)
    {
        _navigationDelegate->didCommitNavigation(*this, WKNavigation{identifier});
    }
    // An unsupported type still commits, as an empty page with its history entry, and then reports
    // a failure. It returns before _finishing is set, so didFinishNavigation does not follow.
    if (!shown)
    {
        if (_navigationDelegate != nullptr)
        {
            const NSError error(
                NSURLErrorDomain, NSURLErrorCannotDecodeContentData,
                NSDictionary{{NSURLErrorFailingURLStringErrorKey, NSObject(resource.URLString)}});
            _navigationDelegate->didFailNavigation(*this, WKNavigation{identifier}, error);
        }
        return;
    }
    _finishing = identifier;
    fetchStyleSheets(identifier, WKPageDocument::linkedStyleSheets(_html, _baseURL), 0);
}

// Loads one round of sheets, gathers what they import and calls itself with those. Rounds 0 to 3
// load and round 4 goes on to parsing, so linked sheets are followed through three levels of
// imports.
void WKWebView::fetchStyleSheets(std::uint64_t identifier, std::vector<std::string> wanted, int round)
{
    // Dropping addresses already answered also ends import cycles: if a imports b and b imports a,
    // the second round finds a in _resources and asks for nothing.
    wanted.erase(std::remove_if(wanted.begin(), wanted.end(),
                                [this](const std::string& url) { return _resources.count(url) != 0; }),
                 wanted.end());
    std::sort(wanted.begin(), wanted.end());
    // Removes neighbouring duplicates, hence the sort before it. Each address is then loaded and
    // counted once.
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (wanted.empty() || round >= kMaxSubresourceRounds)
    {
        parsePage(identifier);
        return;
    }
    // Set to the full count before the first load, so it reaches zero only with the last answer,
    // in whatever order they come. Shared by the callbacks, which outlive this call.
    auto remaining = std::make_shared<std::size_t>(wanted.size());
    auto imported = std::make_shared<std::vector<std::string>>();
    for (const std::string& address : wanted)
    {
        _loader->load(NSURLRequest::requestWithURL(NSURL::URLWithString(address)),
                      [this, identifier, round, remaining, imported, address](WKResource resource)
                      {
                          if (_finishing != identifier)
                          {
                              return;
                          }
                          // Filed under the address the page asked for, even if the answer reports
                          // another, so that later lookups by that address find it.
                          resource.URLString = address;
                          if (!resource.error && resource.statusCode < 400)
                          {
                              const std::string css(resource.body.begin(), resource.body.end());
                              for (std::string& sheet : WKPageDocument::importedStyleSheets(css, address))
                              {
                                  imported->push_back(std::move(sheet));
                              }
                          }
                          // Failures are stored too. That marks the address as answered, so later
                          // rounds do not ask for it again.
                          _resources[address] = std::move(resource);
                          if (--*remaining == 0)
                          {
                              fetchStyleSheets(identifier, std::move(*imported), round + 1);
                          }
                      });
    }
}

void WKWebView::parsePage(std::uint64_t identifier)
{
    // Parsed once, with the style sheets it links: the images it holds are laid out as they arrive.
    _document = std::make_unique<WKPageDocument>(_html, _baseURL, _resources);
    setNeedsDisplay();
    setNeedsLayout();
    fetchSubresources(identifier, 0);
}

// Fetches what the parsed page still lacks, round by round, with its own count from 0. New needs
// can appear after each round, for instance from a sheet that has just arrived, and the page
// finishes when none remain or after four rounds.
void WKWebView::fetchSubresources(std::uint64_t identifier, int round)
{
    std::vector<std::string> missing = _document ? _document->missingResources() : std::vector<std::string>{};
    missing.erase(std::remove_if(missing.begin(), missing.end(),
                                 [this](const std::string& url) { return _resources.count(url) != 0; }),
                  missing.end());
    if (missing.empty() || round >= kMaxSubresourceRounds)
    {
        finish(identifier);
        return;
    }
    auto remaining = std::make_shared<std::size_t>(missing.size());
    for (const std::string& address : missing)
    {
        _loader->load(NSURLRequest::requestWithURL(NSURL::URLWithString(address)),
                      [this, identifier, round, remaining, address](WKResource resource)
                      {
                          if (_finishing != identifier)
                          {
                              return;
                          }
                          resource.URLString = address;
                          _resources[address] = std::move(resource);
                          if (--*remaining == 0)
                          {
                              // The document exists here: commit is what drops it, and a commit is
                              // preceded by startProvisional, which clears _finishing and so stops
                              // these callbacks above.
                              if (_document->missesStyleSheets())
                              {
                                  // A sheet linked in a way the first look did not find: style is taken
                                  // at parsing, so the page is parsed again with it.
                                  _document = std::make_unique<WKPageDocument>(_html, _baseURL, _resources);
                              }
                              else
                              {
                                  _document->resourcesArrived();
                              }
                              setNeedsDisplay();
                              setNeedsLayout();
                              fetchSubresources(identifier, round + 1);
                          }
                      });
    }
}

void WKWebView::finish(std::uint64_t identifier)
{
    if (_finishing != identifier)
    {
        return;
    }
    // Cleared before the delegate is told, so a new load started from didFinishNavigation keeps
    // its own state.
    _finishing = 0;
    if (_navigationDelegate != nullptr)
    {
        _navigationDelegate->didFinishNavigation(*this, WKNavigation{identifier});
    }
}

void WKWebView::layoutPage()
{
    if (!_document)
    {
        return;
    }
    const CGSize size = bounds().size;
    // A view smaller than a point either way is not laid out, so an earlier layout and content
    // size stay as they were.
    if (size.width < 1 || size.height < 1)
    {
        return;
    }
    // Width rounds down so the page never becomes wider than the view, height rounds up to cover
    // it: 320.5 by 480.2 is laid out as 320 by 481.
    _document->layout(static_cast<int>(std::floor(size.width)), static_cast<int>(std::ceil(size.height)));
    _scrollView.setContentSize(CGSize{size.width, static_cast<double>(_document->contentHeight())}, size);
}

void WKWebView::layoutSubviews()
{
    layoutPage();
}

double WKWebView::contentHeight() const
{
    return _document ? _document->contentHeight() : 0;
}

void WKWebView::drawRect(const CGRect& rect)
{
    CGContext* context = UIGraphicsGetCurrentContext();
    if (context == nullptr)
    {
        return;
    }
    if (_opaque)
    {
        context->setFillColor(CGColor{1, 1, 1, 1});
        context->fillRect(rect);
    }
    // Repeated here so the page is laid out at the current size even if drawing comes before a
    // layout pass.
    layoutPage();
    if (!_document || _document->laidOutWidth() < 1)
    {
        return;
    }
    // The page is drawn at whole points, so an offset of 100.4 draws as 100.
    const int offset = static_cast<int>(std::lround(_scrollView.contentOffset().y));
    _document->draw(*context, offset, static_cast<int>(std::ceil(rect.size.width)),
                    static_cast<int>(std::ceil(rect.size.height)));
}

void WKWebView::scrollBy(double points)
{
    const CGPoint before = _scrollView.contentOffset();
    _scrollView.setContentOffset(CGPoint{before.x, before.y + points});
    // The offset is read back instead of assumed, so a redraw is asked for only if the scroll view
    // really moved.
    if (_scrollView.contentOffset().y != before.y)
    {
        setNeedsDisplay();
    }
}

bool WKWebView::scrollWheel(double points)
{
    scrollBy(points);
    return true;
}

void WKWebView::touchesBegan(const std::set<UITouch*>& touches, UIEvent*)
{
    // One touch is followed at a time; others that begin meanwhile are ignored until it ends or is
    // cancelled.
    if (_touch != nullptr || touches.empty())
    {
        return;
    }
    _touch = *touches.begin();
    _touchStart = _touch->locationInView(this);
    _offsetAtStart = _scrollView.contentOffset().y;
    _dragging = false;
}

void WKWebView::touchesMoved(const std::set<UITouch*>& touches, UIEvent*)
{
    if (_touch == nullptr || touches.count(const_cast<UITouch*>(_touch)) == 0)
    {
        return;
    }
    const CGPoint at = _touch->locationInView(this);
    const double dy = at.y - _touchStart.y;
    // Distance counts in both directions, though only the vertical part scrolls. A move of 5 by 6
    // points is about 7.8 and may still be a tap; 6 by 6 is about 8.5 and is a drag. Once set, the
    // drag lasts even if the finger returns.
    if (!_dragging && std::hypot(at.x - _touchStart.x, dy) >= kDragThreshold)
    {
        _dragging = true;
    }
    if (_dragging)
    {
        const double before = _scrollView.contentOffset().y;
        // Computed from where the touch began, not from the last move, so rounding or missed moves
        // do not add up. A touch from y 300 to 280 with a starting offset of 50 gives 70.
        _scrollView.setContentOffset(CGPoint{0, _offsetAtStart - dy});
        if (_scrollView.contentOffset().y != before)
        {
            setNeedsDisplay();
        }
    }
}

void WKWebView::touchesEnded(const std::set<UITouch*>& touches, UIEvent*)
{
    if (_touch == nullptr || touches.count(const_cast<UITouch*>(_touch)) == 0)
    {
        return;
    }
    const CGPoint at = _touch->locationInView(this);
    const bool tapped = !_dragging;
    // The touch is forgotten before any link is followed, leaving the view ready for the next one
    // whichever way this method returns.
    _touch = nullptr;
    _dragging = false;
    if (!tapped || !_document)
    {
        return;
    }
    // The document is addressed in page coordinates, so the scroll offset is added: a tap at y 40
    // with the page scrolled by 500 looks up 540.
    const std::string link =
        _document->linkAt(static_cast<int>(std::floor(at.x)),
                          static_cast<int>(std::floor(at.y + _scrollView.contentOffset().y)));
    if (link.empty())
    {
        return;
    }
    // A page from the network leads only to the network.
    const std::optional<NSURL> target = NSURL::URLWithString(link);
    // The test uses the committed address, so a string loaded with an HTTP base URL counts as a
    // page from the network too.
    if (_url && _url->isHTTPURL() && target && target->isFileURL())
    {
        NSLog("Web view: a page from the network may not lead to a file; the link is not followed");
        return;
    }
    navigate(Entry{NSURLRequest::requestWithURL(NSURL::URLWithString(link)), std::nullopt},
             WKNavigationType::LinkActivated, true);
}

void WKWebView::touchesCancelled(const std::set<UITouch*>& touches, UIEvent*)
{
    // Ends the touch without following a link. The page stays where the drag had scrolled it.
    if (_touch != nullptr && touches.count(const_cast<UITouch*>(_touch)) != 0)
    {
        _touch = nullptr;
        _dragging = false;
    }
}
} // namespace oskit
