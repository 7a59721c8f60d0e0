// greetcard-serve's pages, a little livelier: on the home page the card
// appears on the page as soon as the name is accepted, and a refused name
// shows the service's own reason; on every card the link to send can be
// copied, and a browser that cannot play the MP4 film gets the animated
// WebP instead. Without this script the pages still work: the form is a GET
// to /to, which the service answers with the card's own page.
'use strict';

(() => {
  // The stem of a name in a card's address: blanks as '_'. A character the
  // name rules refuse is percent-encoded, so that the service sees it and
  // names it in its reason.
  function stemOf(name) {
    let stem = '';
    for (const ch of name) {
      if (ch === ' ') {
        stem += '_';
      } else if (ch >= 'a' && ch <= 'z') {
        stem += ch;
      } else {
        try {
          stem += encodeURIComponent(ch);
        } catch (error) {
          stem += '%EF%BF%BD'; // a lone surrogate: the replacement character, refused as well
        }
      }
    }
    return stem;
  }

  // The addresses of a card, as the service's pages write them.
  function cardLinks(stem, year, printScale, publicUrl) {
    const query = `?year=${year}`;
    const card = (extension) => `/card/${stem}${extension}${query}`;
    const page = `/to/${stem}${query}`;
    return {
      picture: card('.png'),
      print: `${card('.png')}&scale=${printScale}`,
      mp4: card('.mp4'),
      webp: card('.webp'),
      page,
      share: publicUrl ? publicUrl + page : new URL(page, window.location.href).href,
    };
  }

  function hook(root, name) {
    return root.querySelector(`[data-card="${name}"]`);
  }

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

  // The copy button: the clipboard where the browser allows it, else the
  // link selected for Ctrl+C.
  function setUpCopy(root) {
    const button = hook(root, 'copy');
    const field = hook(root, 'share');
    const status = hook(root, 'copy-status');
    if (!button || !field || !status) return;
    button.hidden = false;
    button.addEventListener('click', async () => {
      status.textContent = '';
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

  function setUpHomePage(form) {
    const nameField = form.elements.namedItem('name');
    const yearField = form.elements.namedItem('year');
    const nameProblem = document.getElementById('name-problem');
    const yearProblem = document.getElementById('year-problem');
    const status = document.getElementById('make-status');
    const card = document.getElementById('card');
    const heading = document.getElementById('card-heading');
    const printScale = form.dataset.printScale;
    const publicUrl = form.dataset.publicUrl || '';
    const wish = form.dataset.wish;

    // The script checks and explains; the browser's own bubbles would say
    // less than the service's reason.
    form.noValidate = true;
    nameField.addEventListener('input', () => setProblem(nameField, nameProblem, ''));
    yearField.addEventListener('input', () => setProblem(yearField, yearProblem, ''));

    // `painting`: the card being painted on the page (live-card.js), or
    // none, for the server's picture.
    function show(name, year, links, painting) {
      const fileStem = name === '' ? 'card' : stemOf(name);
      heading.textContent = name === '' ? 'The card' : `The card for ${name}`;
      const greeting = name === '' ? `${wish.slice(wish.indexOf('I'))}${year}` : `${name}${wish}${year}`;
      hook(card, 'greeting').textContent = greeting;
      // The picture and the film's source are made here the first time:
      // the page comes without them, having no address to give them.
      const oldFilm = hook(card, 'film');
      const alt = `The New Year card${name === '' ? '' : ` for ${name}`}: ` +
        `generative art painted from the name, with the greeting \u201c${greeting}\u201d`;
      let picture = hook(card, 'picture');
      if (painting) {
        painting.show(hook(card, 'figure'), alt);
      } else if (!picture) {
        picture = document.createElement('img');
        picture.dataset.card = 'picture';
        picture.width = oldFilm.width;
        picture.height = oldFilm.height;
        hook(card, 'figure').append(picture);
      }
      if (!painting) {
        picture.alt = alt;
        picture.src = links.picture;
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
        link.download = fileStem + suffix;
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
      const name = nameField.value;
      status.textContent = '';
      if (!yearField.checkValidity()) {
        card.hidden = true;
        setProblem(yearField, yearProblem,
          `The year is a whole number from ${yearField.min} to ${yearField.max}.`);
        yearField.focus();
        return;
      }
      const year = Number(yearField.value);
      const stem = stemOf(name);
      // Painted on the page where the browser can: the painter checks the
      // name as the service does, and nothing is asked of the service.
      const live = window.greetcardLive;
      if (live && await live.ready) {
        let started = null;
        try {
          started = await live.start(name, year);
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
        if (started) {
          setProblem(nameField, nameProblem, '');
          setProblem(yearField, yearProblem, '');
          show(name, year, cardLinks(stem, year, printScale, publicUrl), started.painting);
          return;
        }
      }
      // The recipe answers at once and says whether the name is accepted,
      // and why not, in the words of the command line. An underscore stands
      // for a blank in a card's address, so a name typed with one is asked
      // through the form's own address instead, which carries the name as
      // typed (and is refused with the same reason).
      const check = name.includes('_')
        ? `/to?${new URLSearchParams({ name, year: String(year) })}`
        : `/recipe/${stem}.json`;
      let response;
      try {
        response = await fetch(check, { headers: { Accept: 'application/json' }, redirect: 'manual' });
      } catch (error) {
        if (attempt !== latest) return;
        status.textContent = 'The card service cannot be reached; try again in a moment.';
        return;
      }
      if (attempt !== latest) return;
      if (response.status === 400) {
        let detail = '';
        try {
          detail = (await response.json()).detail || '';
        } catch (error) {
          detail = '';
        }
        if (attempt !== latest) return;
        // A card of an earlier name must not stand under this one's reason.
        card.hidden = true;
        setProblem(nameField, nameProblem, detail || 'This name cannot be made into a card.');
        nameField.focus();
        return;
      }
      if (!response.ok) {
        status.textContent = response.status === 503
          ? 'Many cards are being painted just now; try again in a few seconds.'
          : `The card could not be made (the service answered ${response.status}).`;
        return;
      }
      setProblem(nameField, nameProblem, '');
      setProblem(yearField, yearProblem, '');
      show(name, year, cardLinks(stem, year, printScale, publicUrl));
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
      setUpCopy(card);
      setUpFilmFallback(card);
    }
    const form = document.getElementById('make');
    if (form) setUpHomePage(form);
  }

  start();
})();
