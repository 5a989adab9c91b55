// Range, as the DOM standard has it (boundary points, comparison, and the
// clone / extract / delete / insert algorithms), and a Selection of at most
// one range (document.getSelection, window.getSelection). A range is not
// live: it does not follow later mutations of the tree, and nothing is
// rendered, so its rectangles are empty.

// A document loads this the first time its page uses a range or its
// selection (page_dom.js), from a bundle of its own (on_demand_ranges.js):
// DOMException is the document's (web_globals.js), set by installRanges.
let DOMException = null;

const kCharacterData = new Set([3, 4, 7, 8]);  // text, CDATA, PI, comment

const isCharacterData = (node) => kCharacterData.has(node.nodeType);
const nodeLength = (node) => (node.nodeType === 10 ? 0 : isCharacterData(node) ? node.data.length : node.childNodes.length);
const indexOf = (node) => {
  let i = 0;
  for (let n = node.previousSibling; n; n = n.previousSibling) i++;
  return i;
};
const rootOf = (node) => {
  while (node.parentNode) node = node.parentNode;
  return node;
};
const isInclusiveAncestor = (ancestor, node) => {
  for (let n = node; n; n = n.parentNode) if (n === ancestor) return true;
  return false;
};
// The boundary point (node, offset) as a path of child indices from the
// root; paths compare in tree order.
const pathOf = (node, offset) => {
  const path = [offset];
  for (let n = node; n.parentNode; n = n.parentNode) path.unshift(indexOf(n));
  return path;
};
function compare(nodeA, offsetA, nodeB, offsetB) {
  const a = pathOf(nodeA, offsetA);
  const b = pathOf(nodeB, offsetB);
  for (let i = 0; i < Math.min(a.length, b.length); i++) {
    if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return a.length === b.length ? 0 : a.length < b.length ? -1 : 1;
}

// Defines Range and Selection with `defineValue`; returns the Range class
// and the document's selection, which page_dom.js's createRange() and
// getSelection() give.
export function installRanges(global, defineValue, document, impl, dependencies) {
  ({ DOMException } = dependencies);
  const checkBoundary = (method, node, offset) => {
    if (!node || typeof node.nodeType !== 'number') {
      throw new TypeError(`Failed to execute '${method}' on 'Range': parameter 1 is not of type 'Node'.`);
    }
    if (node.nodeType === 10) {
      throw new DOMException(`Failed to execute '${method}' on 'Range': The node provided is of type 'DocumentType'.`, 'InvalidNodeTypeError');
    }
    if (offset > nodeLength(node)) {
      throw new DOMException(`Failed to execute '${method}' on 'Range': The offset ${offset} is larger than the node's length (${nodeLength(node)}).`, 'IndexSizeError');
    }
  };
  const parentOf = (method, node) => {
    const parent = node && node.parentNode;
    if (!parent) throw new DOMException(`Failed to execute '${method}' on 'Range': the given Node has no parent.`, 'InvalidNodeTypeError');
    return parent;
  };

  class Range {
    constructor() {
      this.startContainer = document;
      this.startOffset = 0;
      this.endContainer = document;
      this.endOffset = 0;
    }
    get collapsed() {
      return this.startContainer === this.endContainer && this.startOffset === this.endOffset;
    }
    get commonAncestorContainer() {
      let node = this.startContainer;
      while (!isInclusiveAncestor(node, this.endContainer)) node = node.parentNode;
      return node;
    }
    setStart(node, offset) {
      offset >>>= 0;
      checkBoundary('setStart', node, offset);
      this.startContainer = node;
      this.startOffset = offset;
      if (rootOf(node) !== rootOf(this.endContainer) || compare(node, offset, this.endContainer, this.endOffset) > 0) {
        this.endContainer = node;
        this.endOffset = offset;
      }
    }
    setEnd(node, offset) {
      offset >>>= 0;
      checkBoundary('setEnd', node, offset);
      this.endContainer = node;
      this.endOffset = offset;
      if (rootOf(node) !== rootOf(this.startContainer) || compare(node, offset, this.startContainer, this.startOffset) < 0) {
        this.startContainer = node;
        this.startOffset = offset;
      }
    }
    setStartBefore(node) {
      this.setStart(parentOf('setStartBefore', node), indexOf(node));
    }
    setStartAfter(node) {
      this.setStart(parentOf('setStartAfter', node), indexOf(node) + 1);
    }
    setEndBefore(node) {
      this.setEnd(parentOf('setEndBefore', node), indexOf(node));
    }
    setEndAfter(node) {
      this.setEnd(parentOf('setEndAfter', node), indexOf(node) + 1);
    }
    selectNode(node) {
      const parent = parentOf('selectNode', node);
      const index = indexOf(node);
      this.startContainer = this.endContainer = parent;
      this.startOffset = index;
      this.endOffset = index + 1;
    }
    selectNodeContents(node) {
      if (node.nodeType === 10) {
        throw new DOMException("Failed to execute 'selectNodeContents' on 'Range': The node provided is of type 'DocumentType'.", 'InvalidNodeTypeError');
      }
      this.startContainer = this.endContainer = node;
      this.startOffset = 0;
      this.endOffset = nodeLength(node);
    }
    collapse(toStart = false) {
      if (toStart) {
        this.endContainer = this.startContainer;
        this.endOffset = this.startOffset;
      } else {
        this.startContainer = this.endContainer;
        this.startOffset = this.endOffset;
      }
    }
    cloneRange() {
      const range = new Range();
      Object.assign(range, {
        startContainer: this.startContainer, startOffset: this.startOffset,
        endContainer: this.endContainer, endOffset: this.endOffset,
      });
      return range;
    }
    compareBoundaryPoints(how, source) {
      const [thisNode, thisOffset, otherNode, otherOffset] = [
        [this.startContainer, this.startOffset, source.startContainer, source.startOffset],
        [this.endContainer, this.endOffset, source.startContainer, source.startOffset],
        [this.endContainer, this.endOffset, source.endContainer, source.endOffset],
        [this.startContainer, this.startOffset, source.endContainer, source.endOffset],
      ][how] ?? [];
      if (!thisNode) {
        throw new DOMException("Failed to execute 'compareBoundaryPoints' on 'Range': The comparison method provided must be one of 'START_TO_START', 'START_TO_END', 'END_TO_END', or 'END_TO_START'.", 'NotSupportedError');
      }
      return compare(thisNode, thisOffset, otherNode, otherOffset);
    }
    comparePoint(node, offset) {
      checkBoundary('comparePoint', node, offset >>> 0);
      if (compare(node, offset >>> 0, this.startContainer, this.startOffset) < 0) return -1;
      return compare(node, offset >>> 0, this.endContainer, this.endOffset) > 0 ? 1 : 0;
    }
    isPointInRange(node, offset) {
      if (rootOf(node) !== rootOf(this.startContainer)) return false;
      return this.comparePoint(node, offset) === 0;
    }
    intersectsNode(node) {
      const parent = node.parentNode;
      if (!parent) return rootOf(this.startContainer) === node;
      const index = indexOf(node);
      return compare(parent, index, this.endContainer, this.endOffset) < 0 &&
        compare(parent, index + 1, this.startContainer, this.startOffset) > 0;
    }
    // Whether `node` lies wholly inside the range.
    _contains(node) {
      return rootOf(node) === rootOf(this.startContainer) &&
        compare(node, 0, this.startContainer, this.startOffset) > 0 &&
        compare(node, nodeLength(node), this.endContainer, this.endOffset) < 0;
    }
    _partiallyContains(node) {
      return isInclusiveAncestor(node, this.startContainer) !== isInclusiveAncestor(node, this.endContainer);
    }
    // The standard's "clone the contents" and "extract", in one.
    _copy(extract) {
      const owner = this.startContainer.nodeType === 9 ? this.startContainer : this.startContainer.ownerDocument;
      const fragment = owner.createDocumentFragment();
      if (this.collapsed) return fragment;
      const { startContainer: startNode, startOffset, endContainer: endNode, endOffset } = this;
      if (startNode === endNode && isCharacterData(startNode)) {
        const clone = startNode.cloneNode(false);
        clone.data = startNode.data.substring(startOffset, endOffset);
        fragment.appendChild(clone);
        if (extract) startNode.data = startNode.data.slice(0, startOffset) + startNode.data.slice(endOffset);
        return fragment;
      }
      const common = this.commonAncestorContainer;
      const children = Array.from(common.childNodes);
      const firstPartial = isInclusiveAncestor(startNode, endNode) ? null : children.find((c) => this._partiallyContains(c)) ?? null;
      const lastPartial = isInclusiveAncestor(endNode, startNode) ? null
        : [...children].reverse().find((c) => this._partiallyContains(c)) ?? null;
      const contained = children.filter((c) => this._contains(c));
      // Where the range collapses after an extraction.
      let newNode = startNode;
      let newOffset = startOffset;
      if (extract && !isInclusiveAncestor(startNode, endNode)) {
        let reference = startNode;
        while (reference.parentNode && !isInclusiveAncestor(reference.parentNode, endNode)) reference = reference.parentNode;
        newNode = reference.parentNode;
        newOffset = indexOf(reference) + 1;
      }
      const sub = (node, offsetA, nodeB, offsetB) => {
        const range = new Range();
        range.startContainer = node;
        range.startOffset = offsetA;
        range.endContainer = nodeB;
        range.endOffset = offsetB;
        return range._copy(extract);
      };
      if (firstPartial && isCharacterData(firstPartial)) {
        const clone = firstPartial.cloneNode(false);
        clone.data = startNode.data.substring(startOffset);
        fragment.appendChild(clone);
        if (extract) startNode.data = startNode.data.slice(0, startOffset);
      } else if (firstPartial) {
        const clone = firstPartial.cloneNode(false);
        fragment.appendChild(clone);
        clone.appendChild(sub(startNode, startOffset, firstPartial, nodeLength(firstPartial)));
      }
      for (const child of contained) fragment.appendChild(extract ? child : child.cloneNode(true));
      if (lastPartial && isCharacterData(lastPartial)) {
        const clone = lastPartial.cloneNode(false);
        clone.data = endNode.data.substring(0, endOffset);
        fragment.appendChild(clone);
        if (extract) endNode.data = endNode.data.slice(endOffset);
      } else if (lastPartial) {
        const clone = lastPartial.cloneNode(false);
        fragment.appendChild(clone);
        clone.appendChild(sub(lastPartial, 0, endNode, endOffset));
      }
      if (extract) {
        this.startContainer = this.endContainer = newNode;
        this.startOffset = this.endOffset = newOffset;
      }
      return fragment;
    }
    cloneContents() {
      return this._copy(false);
    }
    extractContents() {
      return this._copy(true);
    }
    deleteContents() {
      this._copy(true);
    }
    insertNode(node) {
      let parent;
      let reference;
      if (isCharacterData(this.startContainer)) {
        if (this.startContainer.nodeType !== 3) {
          throw new DOMException("Failed to execute 'insertNode' on 'Range': Nodes of type '#comment' may not be inserted inside nodes of type '#comment'.", 'HierarchyRequestError');
        }
        parent = this.startContainer.parentNode;
        reference = this.startContainer.splitText(this.startOffset);
      } else {
        parent = this.startContainer;
        reference = parent.childNodes[this.startOffset] ?? null;
      }
      const wasCollapsed = this.collapsed;
      const count = node.nodeType === 11 ? node.childNodes.length : 1;
      parent.insertBefore(node, reference);
      const index = reference ? indexOf(reference) : parent.childNodes.length;
      if (wasCollapsed) {
        this.endContainer = parent;
        this.endOffset = index;
      }
      if (this.startContainer === parent && !isCharacterData(parent)) {
        this.startOffset = index - count;
      }
    }
    surroundContents(newParent) {
      const fragment = this.extractContents();
      while (newParent.firstChild) newParent.removeChild(newParent.firstChild);
      this.insertNode(newParent);
      newParent.appendChild(fragment);
      this.selectNode(newParent);
    }
    createContextualFragment(html) {
      const template = document.createElement('template');
      template.innerHTML = String(html);
      return template.content;
    }
    getBoundingClientRect() {
      return new global.DOMRect(0, 0, 0, 0);
    }
    getClientRects() {
      return [];
    }
    detach() {}
    toString() {
      const { startContainer: start, startOffset, endContainer: end, endOffset } = this;
      if (start === end && start.nodeType === 3) return start.data.substring(startOffset, endOffset);
      let text = start.nodeType === 3 ? start.data.substring(startOffset) : '';
      const walker = document.createTreeWalker(this.commonAncestorContainer, 4 /* SHOW_TEXT */);
      while (walker.nextNode()) {
        const node = walker.currentNode;
        if (node !== start && node !== end && this._contains(node)) text += node.data;
      }
      if (end.nodeType === 3 && end !== start) text += end.data.substring(0, endOffset);
      return text;
    }
  }
  for (const [name, value] of [['START_TO_START', 0], ['START_TO_END', 1], ['END_TO_END', 2], ['END_TO_START', 3]]) {
    Object.defineProperty(Range, name, { value, enumerable: true });
    Object.defineProperty(Range.prototype, name, { value, enumerable: true });
  }
  defineValue('Range', Range);

  // The document's selection: at most one range, never changed by layout.
  class Selection {
    #range = null;
    get rangeCount() {
      return this.#range ? 1 : 0;
    }
    get isCollapsed() {
      return !this.#range || this.#range.collapsed;
    }
    get type() {
      return !this.#range ? 'None' : this.#range.collapsed ? 'Caret' : 'Range';
    }
    get anchorNode() {
      return this.#range ? this.#range.startContainer : null;
    }
    get anchorOffset() {
      return this.#range ? this.#range.startOffset : 0;
    }
    get focusNode() {
      return this.#range ? this.#range.endContainer : null;
    }
    get focusOffset() {
      return this.#range ? this.#range.endOffset : 0;
    }
    getRangeAt(index) {
      if (!this.#range || index !== 0) {
        throw new DOMException(`Failed to execute 'getRangeAt' on 'Selection': ${index} is not a valid index.`, 'IndexSizeError');
      }
      return this.#range;
    }
    addRange(range) {
      if (!this.#range) this.#range = range;
    }
    removeRange(range) {
      if (range === this.#range) this.#range = null;
    }
    removeAllRanges() {
      this.#range = null;
    }
    empty() {
      this.#range = null;
    }
    collapse(node, offset = 0) {
      if (node === null) {
        this.#range = null;
        return;
      }
      const range = new Range();
      range.setStart(node, offset);
      this.#range = range;
    }
    selectAllChildren(node) {
      const range = new Range();
      range.selectNodeContents(node);
      this.#range = range;
    }
    toString() {
      return this.#range ? this.#range.toString() : '';
    }
  }
  defineValue('Selection', Selection);
  return { Range, selection: new Selection() };
}
