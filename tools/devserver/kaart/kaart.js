// The live map of the dev server: the road-map tiles, the cities and no-collision zones, and the
// players as arrows in their colour, refreshed twice a second without reloading the page.
// Names come from players: they only ever become text nodes (textContent), never markup.
'use strict';
(function () {
  const VERVERS_MS = 500;
  const GEGEVENS_MS = 30000;
  const CEL_KLEUR = '#586882';
  const ZONE_KLEUR = '#f0b43c';
  const MAX_CELLEN = 20000;
  const MAX_STEDEN = 400;
  const TEGEL_POGINGEN = 4;

  const kaartEl = document.getElementById('kaart');
  const melding = document.getElementById('melding');
  const params = new URLSearchParams(location.search);

  function zeg(tekst) {
    melding.textContent = tekst || '';
    melding.hidden = !tekst;
  }

  function element(tag, klasse, tekst) {
    const e = document.createElement(tag);
    if (klasse) e.className = klasse;
    if (tekst !== undefined) e.textContent = tekst;
    return e;
  }

  async function haal(pad) {
    const r = await fetch(pad, { cache: 'no-store' });
    if (!r.ok) throw new Error(pad + ': ' + r.status);
    return r.json();
  }

  // Asks again every `ms`, but never while the last question is still open: on a slow server an
  // older answer arriving last would undo a newer one.
  function herhaal(werk, ms) {
    let bezig = false;
    setInterval(async () => {
      if (bezig) return;
      bezig = true;
      try {
        await werk();
      } finally {
        bezig = false;
      }
    }, ms);
  }

  function kop(stand) {
    document.getElementById('servernaam').textContent = stand.naam || 'Vorlan';
    document.getElementById('online').textContent = stand.online + ' online';
  }

  function snelheid(p) {
    return Math.round(Math.abs(p.snelheid) * 3.6) + ' km/u';
  }

  function opdracht(p) {
    if (!p.opdracht) return 'Geen opdracht';
    const van = p.van_stad || p.van_bedrijf || '?';
    const naar = p.naar_stad || p.naar_bedrijf || '?';
    return (p.vracht || 'Vracht') + ': ' + van + ' \u2192 ' + naar + (p.geladen ? '' : ' (nog ophalen)');
  }

  function info(p) {
    const d = element('div', 'info');
    d.appendChild(element('div', '', p.naam));
    d.appendChild(element('div', '', snelheid(p)));
    d.appendChild(element('div', '', opdracht(p)));
    if (p.ping >= 0) d.appendChild(element('div', '', 'ping ' + p.ping + ' ms'));
    return d;
  }

  // Without the map library the page still lists who is online and where.
  function alleenLijst() {
    zeg('De kaartbibliotheek ontbreekt op deze server (zie de README van de dev server); hieronder alleen de spelers.');
    const lijst = element('ul');
    lijst.id = 'spelerslijst';
    kaartEl.appendChild(lijst);
    async function ververs() {
      try {
        const stand = await haal('/spelers.json');
        kop(stand);
        lijst.replaceChildren();
        let n = 0;
        for (const p of stand.spelers) {
          if (!p.in_wereld) continue;
          const li = element('li', '', p.naam + ' \u2014 ' + snelheid(p) + ' \u2014 ' + opdracht(p));
          li.dataset.speler = p.id;
          li.dataset.x = p.x;
          li.dataset.z = p.z;
          lijst.appendChild(li);
          ++n;
        }
        kaartEl.dataset.spelers = n;
      } catch (e) {
        document.getElementById('online').textContent = 'server niet bereikbaar';
      }
    }
    ververs();
    herhaal(ververs, VERVERS_MS);
  }

  if (typeof L === 'undefined') {
    alleenLijst();
    return;
  }

  // World x to the right, world z down the screen (a heading of 0 points up), metres as map units.
  const crs = L.extend({}, L.CRS.Simple, { transformation: new L.Transformation(1, 0, 1, 0) });
  const kaart = L.map(kaartEl, {
    crs: crs, minZoom: -14, maxZoom: 4, zoomSnap: 1, attributionControl: false, preferCanvas: false,
  });
  const punt = (x, z) => L.latLng(z, x);
  const vlakken = L.canvas({ padding: 0.2 });

  let gegevens = null;
  let tegels = null;
  let cellen = null;
  let zones = null;
  const steden = L.layerGroup().addTo(kaart);
  let beeldGezet = false;

  function zetBeeld(grenzen) {
    if (beeldGezet) return;
    const x = parseFloat(params.get('x')), z = parseFloat(params.get('z')), zoom = parseFloat(params.get('zoom'));
    if (isFinite(x) && isFinite(z)) {
      kaart.setView(punt(x, z), isFinite(zoom) ? zoom : -2, { animate: false });
    } else if (grenzen && grenzen.isValid()) {
      // A single city or a few cells would otherwise zoom in as far as the map goes.
      kaart.fitBounds(grenzen, { padding: [10, 10], maxZoom: -1, animate: false });
    } else {
      return false;
    }
    beeldGezet = true;
    return true;
  }

  function tegelLaag(g) {
    // Level 0 has `meter_per_pixel`; every level up doubles it, as one zoom step down does.
    const zoom0 = Math.round(-Math.log2(g.meter_per_pixel));
    const Laag = L.TileLayer.extend({
      getTileUrl: function (c) {
        return '/tegels/' + (zoom0 - c.z) + '/' + c.x + '/' + c.y + '.png';
      },
    });
    const b = g.bereik;
    const laag = new Laag('', {
      tileSize: 256, minZoom: -14, maxZoom: 4, minNativeZoom: zoom0 - g.niveaus, maxNativeZoom: zoom0,
      bounds: L.latLngBounds(punt(b[0], b[1]), punt(b[2], b[3])).pad(0.05), noWrap: true, keepBuffer: 1,
    });
    // A busy server answers 503 to part of a burst of tiles: those are asked again a little later.
    laag.on('tileerror', function (e) {
      const poging = (parseInt(e.tile.dataset.poging, 10) || 0) + 1;
      if (poging > TEGEL_POGINGEN) return;
      e.tile.dataset.poging = poging;
      setTimeout(function () {
        e.tile.src = laag.getTileUrl(e.coords) + '?poging=' + poging;
      }, 700 * poging);
    });
    return laag;
  }

  function tekenCellen(g) {
    if (cellen) kaart.removeLayer(cellen);
    cellen = L.featureGroup();
    const s = g.vak;
    const n = Math.min(g.vakken.length, MAX_CELLEN);
    for (let i = 0; i < n; ++i) {
      const c = g.vakken[i];
      L.rectangle(L.latLngBounds(punt(c[0] * s, c[1] * s), punt((c[0] + 1) * s, (c[1] + 1) * s)), {
        renderer: vlakken, stroke: false, fillColor: CEL_KLEUR, fillOpacity: 1, interactive: false,
      }).addTo(cellen);
    }
    cellen.addTo(kaart);
    if (cellen.getLayers().length) cellen.bringToBack();
  }

  function tekenZones(g) {
    if (zones) kaart.removeLayer(zones);
    zones = L.layerGroup();
    for (const z of g.zones) {
      L.circle(punt(z.x, z.z), {
        radius: z.straal, className: 'zone', color: ZONE_KLEUR, weight: 1.5, fillColor: ZONE_KLEUR,
        fillOpacity: 0.15, interactive: false,
      }).addTo(zones);
    }
    zones.addTo(kaart);
  }

  // City names where they fit: an 8-pixel grid of taken cells, earlier cities win.
  function tekenSteden() {
    steden.clearLayers();
    if (!gegevens) return;
    const zicht = kaart.getBounds().pad(0.1);
    const bezet = new Set();
    let n = 0;
    for (const s of gegevens.steden) {
      if (n >= MAX_STEDEN) break;
      const p = punt(s.x, s.z);
      if (!zicht.contains(p)) continue;
      const q = kaart.latLngToContainerPoint(p);
      const breed = s.naam.length * 7 + 6;
      const x0 = Math.floor((q.x - breed / 2) / 8), x1 = Math.floor((q.x + breed / 2) / 8);
      const y0 = Math.floor((q.y - 18) / 8), y1 = Math.floor((q.y + 3) / 8);
      let vrij = true;
      for (let y = y0; y <= y1 && vrij; ++y)
        for (let x = x0; x <= x1; ++x)
          if (bezet.has(x + ',' + y)) { vrij = false; break; }
      if (!vrij) continue;
      for (let y = y0; y <= y1; ++y) for (let x = x0; x <= x1; ++x) bezet.add(x + ',' + y);
      const inhoud = element('div');
      inhoud.appendChild(element('span', 'punt'));
      inhoud.appendChild(element('span', 'naam', s.naam));
      L.marker(p, {
        icon: L.divIcon({ className: 'stad', html: inhoud, iconSize: [0, 0] }), interactive: false, keyboard: false,
      }).addTo(steden);
      ++n;
    }
  }
  // A zoom ends with a moveend too.
  kaart.on('moveend', tekenSteden);

  function status(g) {
    if (g.wegenkaart) {
      zeg('');
    } else if (g.vakken.length) {
      zeg('Deze server heeft (nog) geen wegenkaart: je ziet alleen waar er gereden is.');
    } else {
      zeg('Nog geen wegen op de kaart: die komen erbij zodra er gereden wordt.');
    }
  }

  async function laadGegevens() {
    let g;
    try {
      g = await haal('/kaart/gegevens.json');
    } catch (e) {
      return;
    }
    const nieuweKaart = !gegevens || gegevens.versie !== g.versie;
    gegevens = g;
    if (nieuweKaart) {
      if (tegels) kaart.removeLayer(tegels);
      tegels = g.wegenkaart ? tegelLaag(g).addTo(kaart) : null;
    }
    if (!g.wegenkaart) tekenCellen(g);
    else if (cellen) {
      kaart.removeLayer(cellen);
      cellen = null;
    }
    tekenZones(g);
    status(g);
    let grenzen = null;
    if (g.wegenkaart) {
      grenzen = L.latLngBounds(punt(g.bereik[0], g.bereik[1]), punt(g.bereik[2], g.bereik[3]));
    } else {
      const pts = g.vakken.map((c) => punt((c[0] + 0.5) * g.vak, (c[1] + 0.5) * g.vak))
        .concat(g.steden.map((s) => punt(s.x, s.z)));
      if (pts.length) grenzen = L.latLngBounds(pts);
    }
    zetBeeld(grenzen);
    tekenSteden();
  }

  // ---- Players ----------------------------------------------------------------------------------
  const spelers = new Map();  // id -> { marker, el, pijl, naam, tekst }
  // "?speler=ID": that player's card is opened and the map follows him until it is dragged.
  const gevolgd = params.get('speler');
  let volgen = gevolgd !== null;
  kaart.on('dragstart', function () {
    volgen = false;
  });
  const lijst = document.getElementById('lijst');
  const SVG = 'http://www.w3.org/2000/svg';

  function maakSpeler(p) {
    const el = element('div');
    const svg = document.createElementNS(SVG, 'svg');
    svg.setAttribute('viewBox', '-12 -12 24 24');
    // The tablet's arrow: tip ahead, base corners at 0.6 of its size behind and beside.
    const pijl = document.createElementNS(SVG, 'polygon');
    pijl.setAttribute('points', '0,-10 6,6 -6,6');
    pijl.setAttribute('stroke', '#0a0e16');
    pijl.setAttribute('stroke-width', '1.5');
    svg.appendChild(pijl);
    el.appendChild(svg);
    const naam = element('span', 'naam');
    el.appendChild(naam);
    const marker = L.marker(punt(p.x, p.z), {
      icon: L.divIcon({ className: 'speler', html: el, iconSize: [24, 24], iconAnchor: [12, 12] }),
      keyboard: false, riseOnHover: true,
    }).addTo(kaart);
    marker.bindTooltip('', { direction: 'top', offset: [0, -12] });
    marker.bindPopup('');
    const knop = element('button');
    knop.appendChild(element('span', 'stip'));
    knop.appendChild(document.createTextNode(''));
    knop.addEventListener('click', () => {
      const s = spelers.get(p.id);
      if (s) kaart.panTo(s.marker.getLatLng());
    });
    lijst.appendChild(knop);
    const s = { marker: marker, el: el, svg: svg, pijl: pijl, naam: naam, knop: knop, tekst: '' };
    spelers.set(p.id, s);
    return s;
  }

  let verversd = 0;  // updates since the page was loaded
  function werkBij(stand) {
    kop(stand);
    const gezien = new Set();
    const posities = [];
    for (const p of stand.spelers) {
      if (!p.in_wereld) continue;
      gezien.add(p.id);
      const s = spelers.get(p.id) || maakSpeler(p);
      s.marker.setLatLng(punt(p.x, p.z));
      s.svg.style.transform = 'rotate(' + (-p.koers * 360) + 'deg)';
      s.pijl.setAttribute('fill', p.kleur);
      s.naam.textContent = p.naam;
      s.knop.firstChild.style.background = p.kleur;
      s.knop.lastChild.textContent = p.naam;
      const el = s.marker.getElement();
      if (el) {
        el.dataset.speler = p.id;
        el.dataset.naam = p.naam;
        el.dataset.x = p.x;
        el.dataset.z = p.z;
      }
      const tekst = [p.naam, snelheid(p), opdracht(p), p.ping].join('|');
      if (tekst !== s.tekst) {
        s.tekst = tekst;
        s.marker.setTooltipContent(info(p));
        s.marker.setPopupContent(info(p));
      }
      posities.push(punt(p.x, p.z));
      if (gevolgd === String(p.id)) {
        if (volgen) {
          // The first time at the zoom of the address (or close enough to see the roads).
          const zoom = parseFloat(params.get('zoom'));
          const z = s.geopend ? kaart.getZoom() : isFinite(zoom) ? zoom : -1;
          kaart.setView(punt(p.x, p.z), z, { animate: false });
        }
        if (!s.geopend) {
          s.geopend = true;
          s.marker.openPopup();
        }
      }
    }
    for (const [id, s] of spelers) {
      if (gezien.has(id)) continue;
      kaart.removeLayer(s.marker);
      s.knop.remove();
      spelers.delete(id);
    }
    kaartEl.dataset.spelers = gezien.size;
    kaartEl.dataset.verversd = ++verversd;
    if (!beeldGezet && posities.length && gegevens && !gegevens.wegenkaart && !gegevens.vakken.length &&
        !gegevens.steden.length)
      zetBeeld(L.latLngBounds(posities).pad(0.5));
  }

  async function ververs() {
    try {
      werkBij(await haal('/spelers.json'));
    } catch (e) {
      document.getElementById('online').textContent = 'server niet bereikbaar';
    }
  }

  kaart.setView(punt(0, 0), -6);
  laadGegevens().then(ververs);
  herhaal(ververs, VERVERS_MS);
  herhaal(laadGegevens, GEGEVENS_MS);
})();
