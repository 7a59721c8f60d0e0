// greetcard-serve's pages, a little livelier. On the home page the name is
// checked as it is typed (the name the card is painted for, when it is not
// the name as typed, and a greeting that runs off the card are told before
// painting), and the card appears on the page once the name is taken; a
// refused name shows the service's own reason. On every card a picture the
// busy painters could not make yet is asked again after the time the service
// asks for, the link to send goes to the phone's share sheet (or is copied),
// and a browser that cannot play the MP4 film gets the animated WebP instead.
// Without this script the pages still work: the form is a GET to /to, which
// the service answers with the card's own page.
//
// The parts are kept apart (the service's questions, the card's picture, its
// film, its link, the form), so that more ways of showing a card can be
// added beside them.
'use strict';

(() => {
  // How often a picture refused by busy painters is asked again, at most.
  const PICTURE_TRIES = 20;
  // How long after the last key press the name is checked, in milliseconds.
  const TYPING_PAUSE = 250;

  function hook(root, name) {
    return root.querySelector(`[data-card="${name}"]`);
  }

  // ---- The service's questions ----------------------------------------

  // What the service paints for a name as typed (for `year`, or the coming
  // one when it is ''): {name, stem, year, cut, page, folded}, or {problem}
  // with its reason, or {unreachable: true}.
  async function checkName(typed, year) {
    const query = new URLSearchParams({ name: typed });
    if (year !== '') query.set('year', String(year));
    let response;
    try {
      response = await fetch(`/check?${query}`, { headers: { Accept: 'application/json' } });
    } catch (error) {
      return { unreachable: true };
    }
    let body = {};
    try {
      body = await response.json();
    } catch (error) {
      body = {};
    }
    if (response.ok) return body;
    if (response.status === 400) return { problem: body.detail || 'This name cannot be made into a card.' };
    return { unreachable: true };
  }

  // The addresses of a card as the service spells them (its answer to a
  // check), with the link to send: the public URL in front, or the page's own
  // address when the service was given none.
  function linksOf(checked, publicUrl) {
    const links = checked.links;
    const share = publicUrl ? publicUrl + links.page : new URL(links.page, window.location.href).href;
    return { ...links, share, fileStem: checked.fileStem };
  }

  // What a cut greeting leaves out, in words.
  function cutWords(cut) {
    if (cut === 'year') {
      return 'This name is long: the greeting runs past the card\u2019s right edge, and its year and the ' +
        'address after it are cut off. A shorter form of the name shows them whole.';
    }
    if (cut === 'address') {
      return 'This name is long: the address at the end of the greeting runs past the card\u2019s right edge ' +
        'and is cut off.';
    }
    return '';
  }

  // ---- The card's picture -------------------------------------------------

  // A picture that did not load is asked for again: when the painters were
  // busy (503), after the seconds the service asks for (Retry-After), with
  // a word on the page meanwhile.
  function setUpPictureRetry(root) {
    let tries = 0;
    async function askAgain(picture) {
      const status = hook(root, 'picture-status');
      const address = picture.src;
      let response;
      try {
        response = await fetch(address);
      } catch (error) {
        if (status) status.textContent = 'The card could not be fetched: the service cannot be reached.';
        return;
      }
      if (picture.src !== address) return; // another card was asked for meanwhile
      if (response.ok) {
        // Painted meanwhile: the browser keeps it, and shows it now.
        if (status) status.textContent = '';
        picture.src = address;
        return;
      }
      if (response.status !== 503 || ++tries > PICTURE_TRIES) {
        if (status) status.textContent = `The card could not be made (the service answered ${response.status}).`;
        return;
      }
      const seconds = Math.max(1, Number.parseInt(response.headers.get('Retry-After') || '1', 10) || 1);
      if (status) {
        status.textContent = 'Many cards are being painted just now; this one is asked for again in ' +
          `${seconds} second${seconds === 1 ? '' : 's'}.`;
      }
      window.setTimeout(() => {
        if (picture.src !== address) return;
        picture.removeAttribute('src');
        picture.src = address;
      }, seconds * 1000);
    }
    root.addEventListener('error', (event) => {
      const picture = event.target;
      if (picture instanceof HTMLImageElement && picture.dataset.card === 'picture') askAgain(picture);
    }, true);
    // A picture that failed before this script ran (the page's own picture
    // is asked for while the page is read).
    const picture = hook(root, 'picture');
    if (picture && picture.src && picture.complete && picture.naturalWidth === 0) askAgain(picture);
    root.addEventListener('load', (event) => {
      if (event.target instanceof HTMLImageElement && event.target.dataset.card === 'picture') {
        tries = 0;
        const status = hook(root, 'picture-status');
        if (status) status.textContent = '';
      }
    }, true);
  }

  // ---- The film -----------------------------------------------------------

  // A film the browser cannot play is swapped for the animated WebP, which
  // every browser that shows WebP pictures plays as a picture. Listened for
  // on the card part (errors do not bubble, so in the capture phase), since
  // the home page puts a new film in for each card.
  function setUpFilmFallback(root) {
    root.addEventListener('error', (event) => {
      if (!(event.target instanceof Element) || event.target.dataset.card !== 'film-mp4') return;
      const film = hook(root, 'film');
      const webp = hook(root, 'film-fallback');
      if (!film || !webp || !webp.href || film.hidden) return;
      const picture = document.createElement('img');
      picture.src = webp.href;
      picture.width = film.width;
      picture.height = film.height;
      picture.alt = 'The film of the card being painted';
      picture.dataset.card = 'film-picture';
      film.hidden = true;
      film.after(picture);
    }, true);
  }

  // ---- The link to send ---------------------------------------------------

  // The button sends the link: through the phone's share sheet where the
  // browser has one, else to the clipboard, else the link is selected for
  // Ctrl+C. Which one is decided at the press.
  function setUpSending(root) {
    const button = hook(root, 'copy');
    const field = hook(root, 'share');
    const status = hook(root, 'copy-status');
    if (!button || !field || !status) return;
    button.hidden = false;
    button.addEventListener('click', async () => {
      status.textContent = '';
      if (typeof navigator.share === 'function') {
        try {
          await navigator.share({ title: document.title, url: field.value });
          status.textContent = 'The link is sent.';
          return;
        } catch (error) {
          if (error && error.name === 'AbortError') return; // the person closed the share sheet
        }
      }
      try {
        if (!navigator.clipboard || !window.isSecureContext) throw new Error('no clipboard here');
        await navigator.clipboard.writeText(field.value);
        status.textContent = 'The link is copied.';
      } catch (error) {
        field.focus();
        field.select();
        status.textContent = 'The link is selected: press Ctrl+C to copy it.';
      }
    });
  }

  // A link given as a path becomes the whole address, so it can be sent.
  function makeShareAbsolute(root) {
    const field = hook(root, 'share');
    if (field && field.value) field.value = new URL(field.value, window.location.href).href;
  }

  // ---- The home page's form -----------------------------------------------

  // Shows a problem under its field, or clears it (text ''), and tells
  // assistive technology which field is wrong.
  function setProblem(field, problem, text) {
    problem.textContent = text;
    if (text) {
      field.setAttribute('aria-invalid', 'true');
    } else {
      field.removeAttribute('aria-invalid');
    }
  }

  function setUpHomePage(form) {
    const nameField = form.elements.namedItem('name');
    const yearField = form.elements.namedItem('year');
    const nameProblem = document.getElementById('name-problem');
    const namePainted = document.getElementById('name-painted');
    const nameCut = document.getElementById('name-cut');
    const yearProblem = document.getElementById('year-problem');
    const status = document.getElementById('make-status');
    const card = document.getElementById('card');
    const heading = document.getElementById('card-heading');
    const publicUrl = form.dataset.publicUrl || '';
    const wish = form.dataset.wish;

    // The script checks and explains; the browser's own bubbles would say
    // less than the service's reason.
    form.noValidate = true;

    // What is told of a name before it is painted.
    function tell(typed, checked) {
      namePainted.textContent = checked.folded ? `Painted as \u201c${checked.name}\u201d.` : '';
      nameCut.textContent = cutWords(checked.cut);
    }

    // Checked as it is typed, once the typing pauses; only the answer to the
    // latest question counts.
    let typingTimer = 0;
    let latestCheck = 0;
    nameField.addEventListener('input', () => {
      setProblem(nameField, nameProblem, '');
      window.clearTimeout(typingTimer);
      typingTimer = window.setTimeout(async () => {
        const asked = ++latestCheck;
        const typed = nameField.value;
        const checked = await checkName(typed, yearField.checkValidity() ? yearField.value : '');
        if (asked !== latestCheck) return;
        if (checked.problem || checked.unreachable) {
          namePainted.textContent = '';
          nameCut.textContent = '';
          return;
        }
        tell(typed, checked);
      }, TYPING_PAUSE);
    });
    yearField.addEventListener('input', () => setProblem(yearField, yearProblem, ''));

    // `painting`: the card being painted on the page (live-card.js), or
    // none, for the server's picture. `links`: the service's addresses of the
    // card, or none when the card was painted without the service, whose
    // films, downloads and link to send are then not offered.
    function show(name, year, links, painting) {
      heading.textContent = name === '' ? 'The card' : `The card for ${name}`;
      const greeting = name === '' ? `${wish.slice(wish.indexOf('I'))}${year}` : `${name}${wish}${year}`;
      hook(card, 'greeting').textContent = greeting;
      // The picture and the film's source are made here the first time:
      // the page comes without them, having no address to give them.
      const oldFilm = hook(card, 'film');
      let picture = hook(card, 'picture');
      if (!picture) {
        picture = document.createElement('img');
        picture.dataset.card = 'picture';
        picture.width = oldFilm.width;
        picture.height = oldFilm.height;
        hook(card, 'figure').append(picture);
      }
      const alt = `The New Year card${name === '' ? '' : ` for ${name}`}: ` +
        `generative art painted from the name, with the greeting \u201c${greeting}\u201d`;
      hook(card, 'picture-status').textContent = '';
      if (painting) {
        painting.show(hook(card, 'figure'), alt);
      } else {
        picture.alt = alt;
        picture.src = links.picture;
      }
      hook(card, 'from-service').hidden = !links;
      if (!links) {
        hook(card, 'picture-status').textContent =
          'Painted in this browser: the film, the downloads and the link to send come from the card service, ' +
          'which cannot be reached now.';
        card.hidden = false;
        heading.focus();
        return;
      }
      // A new film element for each card: one whose source changes would
      // start fetching it, and a film is some sixty cards' work for the
      // service. This one, like the recipient page's, waits to be played.
      const film = oldFilm.cloneNode(true);
      film.hidden = false;
      if (!painting) film.poster = links.picture;
      let source = hook(film, 'film-mp4');
      if (!source) {
        source = document.createElement('source');
        source.dataset.card = 'film-mp4';
        source.type = film.dataset.sourceType;
        film.prepend(source);
      }
      source.src = links.mp4;
      hook(film, 'film-fallback').href = links.webp;
      const filmPicture = hook(card, 'film-picture');
      if (filmPicture) filmPicture.remove();
      oldFilm.replaceWith(film);
      const downloads = { png: [links.picture, '.png'], print: [links.print, '-print.png'],
        mp4: [links.mp4, '.mp4'], webp: [links.webp, '.webp'] };
      for (const [part, [href, suffix]] of Object.entries(downloads)) {
        const link = hook(card, part);
        link.href = href;
        link.download = links.fileStem + suffix;
      }
      hook(card, 'share').value = links.share;
      hook(card, 'page').href = links.page;
      hook(card, 'copy-status').textContent = '';
      card.hidden = false;
      heading.focus();
    }

    // Only the answer to the latest submission counts.
    let latest = 0;

    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      const attempt = ++latest;
      const typed = nameField.value;
      status.textContent = '';
      if (!yearField.checkValidity()) {
        card.hidden = true;
        setProblem(yearField, yearProblem,
          `The year is a whole number from ${yearField.min} to ${yearField.max}.`);
        yearField.focus();
        return;
      }
      const year = Number(yearField.value);
      let checked = await checkName(typed, year);
      if (attempt !== latest) return;
      const live = window.greetcardLive;
      if (checked.unreachable && live && await live.ready) {
        // Without the service (a visit without a network) the painter takes
        // the name as typed, and checks it as the service does.
        checked = { name: typed, folded: false, cut: '', offline: true };
      }
      if (attempt !== latest) return;
      if (checked.unreachable) {
        status.textContent = 'The card service cannot be reached; try again in a moment.';
        return;
      }
      if (checked.problem) {
        // A card of an earlier name must not stand under this one's reason.
        card.hidden = true;
        namePainted.textContent = '';
        nameCut.textContent = '';
        setProblem(nameField, nameProblem, checked.problem);
        nameField.focus();
        return;
      }
      setProblem(nameField, nameProblem, '');
      setProblem(yearField, yearProblem, '');
      tell(typed, checked);
      const links = checked.offline ? null : linksOf(checked, publicUrl);
      // Painted on the page where the browser can; else the service's
      // picture.
      if (live && await live.ready) {
        let started = null;
        try {
          started = await live.start(checked.name, year);
        } catch (error) {
          started = null;  // the service's picture, below
        }
        if (attempt !== latest) return;
        if (started && started.refused) {
          card.hidden = true;
          setProblem(nameField, nameProblem, started.refused);
          nameField.focus();
          return;
        }
        if (started && started.painting) {
          show(checked.name, year, links, started.painting);
          return;
        }
      }
      if (!links) {
        status.textContent = 'The card service cannot be reached; try again in a moment.';
        return;
      }
      show(checked.name, year, links, null);
    });
  }

  // The recipient's card painted on the page where the browser can; else the
  // server's picture, which the page holds for browsers without JavaScript.
  async function paintRecipientCard(figure) {
    const fallback = hook(figure, 'picture-fallback');
    const template = document.createElement('template');
    template.innerHTML = fallback ? fallback.textContent : '';
    const picture = template.content.querySelector('img');
    const live = window.greetcardLive;
    try {
      if (live && await live.ready) {
        const started = await live.start(figure.dataset.name, Number(figure.dataset.year));
        if (started.painting) {
          started.painting.show(figure, picture ? picture.alt : 'The New Year card');
          return;
        }
      }
    } catch (error) {
      // the server's picture, below
    }
    if (picture && fallback) {
      fallback.replaceWith(picture);
      const film = document.querySelector('[data-card="film"]');
      if (film && !film.poster) film.poster = picture.src;
    }
  }

  function start() {
    const card = document.getElementById('card');
    const figure = card && hook(card, 'figure');
    if (figure && figure.dataset.name !== undefined) paintRecipientCard(figure);
    if (card) {
      makeShareAbsolute(card);
      setUpSending(card);
      setUpFilmFallback(card);
      setUpPictureRetry(card);
    }
    const form = document.getElementById('make');
    if (form) setUpHomePage(form);
  }

  start();
})();
