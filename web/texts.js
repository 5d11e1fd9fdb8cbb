// Every text the page itself shows, by id, in Spanish as page_text() reads it from the catalogs of po/.
import { fill_in } from './common.js';
import { page_text } from './language.js';

// Each Spanish text is the literal of a page_text call, so that xgettext finds it for po/rebote.pot; the table is
// made once, as the page loads, in the page's language.
const TEXTS = {
  fullscreen: page_text('Pantalla completa (Alt+Intro)'),
  mute: page_text('Silenciar (Alt+M)'),
  unmute: page_text('Activar el sonido (Alt+M)'),
  help: page_text('Ayuda: los controles'),
  close: page_text('Cerrar'),
  volume: page_text('Volumen'),
  language: page_text('Idioma'),
  replay: page_text('Descargar repetición'),
  replay_about: page_text('Las teclas de esta visita como guion que rebote --headless --script FICHERO reproduce con la misma traza.'),
  games_choose: page_text('Descargar una partida'),
  games_about: page_text('Las últimas partidas, cada una como repetición para rebote --verify, --watch o --headless --script'),
  start: page_text('pulsa una tecla o toca para jugar'),
  help_title: page_text('Cómo se juega'),
  help_goal: page_text('Ayuda a la pelota de goma a subir seis fases. Salta hacia arriba por los huecos que recorren los pisos; arriba del todo empieza la fase siguiente. Aléjate de los objetos punzantes y no saltes contra un piso: la pelota queda aturdida un momento.'),
  help_keyboard_title: page_text('Teclado'),
  help_keyboard: page_text('Menú: 1 jugar, 2 redefinir las teclas, 3 instrucciones, 4 récords, 5 o Esc terminar. En juego: las flechas izquierda y derecha mueven, la barra espaciadora salta, F1 pausa, Esc termina la partida (o las teclas elegidas con 2). Alt+Intro pantalla completa, Alt+M silencio.'),
  help_pad_title: page_text('Mando'),
  help_pad: page_text('La cruceta o el stick izquierdo mueven, el botón inferior (A) salta, Start pausa. En el menú y en las pantallas que esperan una tecla, A o Start sigue; Start termina un nombre. Back es Esc en los menús y en esas pantallas; en juego, mantenlo un segundo para terminar la partida.'),
  help_touch_title: page_text('Pantalla táctil'),
  help_touch: page_text('◀ ▶ mueven, ▲ salta, ❚❚ pausa, Esc termina la partida (mantenlo un segundo en juego). En el menú eligen los botones de números. Para un récord nuevo, toca el campo del nombre, escribe hasta 8 letras y toca Listo.'),
  help_offline: page_text('Una vez cargada, la página se juega sin red y se puede añadir a la pantalla de inicio.'),
  menu_digit: page_text('Opción del menú'),
  touch_left: page_text('Izquierda'),
  touch_right: page_text('Derecha'),
  touch_jump: page_text('Saltar'),
  touch_pause: page_text('Pausa'),
  touch_esc: 'Esc',
  name_label: page_text('Tu nombre'),
  name_placeholder: page_text('toca para escribir'),
  name_done: page_text('Listo'),
  paused: page_text('En pausa'),
  playing: page_text('Jugando'),
  muted: page_text('Sin sonido'),
  unmuted: page_text('Con sonido'),
  volume_now: page_text('Volumen: {0} %'),
  ended: page_text('El juego ha terminado.'),
  ended_fault: page_text('El juego se detuvo por un fallo.'),
  play_again: page_text('Jugar otra vez'),
  stopped: page_text('La partida se detuvo (estado {0}).'),
  stopped_by: page_text('La partida se detuvo: {0}'),
  no_fullscreen: page_text('Sin pantalla completa: {0}'),
  no_program: page_text('No se puede cargar rebote.js'),
  no_storage: page_text('El navegador no guarda datos de esta página ({0})'),
  not_kept: page_text('No se pudo guardar {0} ({1})'),
  no_script: page_text('No se puede leer el guion {0}: {1}'),
  no_script_named: page_text('?script= no nombra ningún guion'),
  help_watch_title: page_text('Ver una repetición'),
  help_watch: page_text('Elige un fichero de repetición o una de las últimas partidas de abajo para verla: la barra bajo la imagen pausa, fija la velocidad de 0,5x a 8x y busca al arrastrar su posición. Teclas: Espacio o P pausa, arriba y abajo cambian la velocidad, izquierda y derecha buscan diez segundos, Inicio va al principio. Ver no guarda nada.'),
  no_replay_named: page_text('?watch= no nombra ninguna repetición'),
  no_replay_read: page_text('No se puede leer la repetición {0}'),
  watch_file: page_text('Ver un fichero de repetición'),
  watch_file_about: page_text('Una repetición (una partida guardada, o una de la carpeta de repeticiones de rebote) con pausa, velocidades y búsqueda; verla no guarda nada'),
  games_watch: page_text('Ver una partida'),
  watch_pause: page_text('Pausa (Espacio)'),
  watch_play: page_text('Seguir (Espacio)'),
  watch_speed_about: page_text('Velocidad (arriba y abajo)'),
  watch_scrub: page_text('Posición en la partida (izquierda y derecha buscan diez segundos, Inicio el principio)'),
  watch_paused: page_text('Viendo, en pausa'),
  watch_speed: page_text('Viendo a {0}x'),
  watch_end: page_text('Fin de la repetición ({0}): Inicio la ve otra vez, Esc deja de verla'),
  watch_score: page_text('{0} puntos'),
  watch_stop: page_text('Dejar de ver'),
  watch_live: page_text('En directo'),
  watch_live_about: page_text('Volver al directo: unos dos segundos detrás de quien juega'),
  live_watching: page_text('Viendo en directo'),
  live_over: page_text('La partida en directo ha terminado'),
  live_cut: page_text('La partida en directo se ha cortado'),
  no_live: page_text('Esa partida no se está jugando ahora'),
};

// The text `id` in the page's language, {0}, {1}... replaced by the values given.
export function text(id, ...values) {
  return fill_in(TEXTS[id] !== undefined ? TEXTS[id] : id, values);
}

// Puts the texts into the page: an element's data-text its content, data-title its title (and its label when it
// shows only a sign), data-placeholder its placeholder.
export function apply_texts(root) {
  for (const element of root.querySelectorAll('[data-text]')) element.textContent = text(element.dataset.text);
  for (const element of root.querySelectorAll('[data-title]')) {
    element.title = text(element.dataset.title);
    if (element.dataset.text === undefined) element.setAttribute('aria-label', element.title);
  }
  for (const element of root.querySelectorAll('[data-placeholder]')) {
    element.placeholder = text(element.dataset.placeholder);
  }
}
